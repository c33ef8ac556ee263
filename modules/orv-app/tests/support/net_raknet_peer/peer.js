// The RakNet peers of the server ping tests, all on the loopback interface:
//   raknet     a real RakNet server (npm jsp-raknet) answering unconnected pings
//   junkFirst  answers every ping with three datagrams that are not pongs,
//              then relays the ping to the RakNet server and its pong back
//   secondOnly drops the first ping it gets and relays the later ones
//   v6         relays from [::1] to the RakNet server (null without IPv6)
// Prints one JSON line with the ports, then runs until standard input closes.
// Without jsp-raknet installed (no registry), the RakNet server is replaced by
// one that answers with the recorded exchange of the game-integration tests.
const dgram = require('dgram');
const fs = require('fs');
const path = require('path');

const ADVERTISEMENT = 'MCPE;\u00a7aOrvanta \u00a7lTest;594;1.20.0;3;10;4242;\u00a77Lobby;Survival;1;19132;19133;';

function bind(socket, port, host) {
  return new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(port, host, () => { socket.removeListener('error', reject); resolve(socket.address().port); });
  });
}

async function startRakNet() {
  try {
    const { Server } = require('jsp-raknet');
    const server = new Server('127.0.0.1', 0, { toString: () => ADVERTISEMENT });
    await server.listen();
    return { port: server.socket.address().port, peer: 'jsp-raknet ' + require('jsp-raknet/package.json').version };
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND') throw e;
    const fixture = path.join(__dirname, '../../../../orv-bedrock/tests/fixtures/ping/raknet-exchange.json');
    const pong = Buffer.from(JSON.parse(fs.readFileSync(fixture, 'utf8')).pong, 'hex');
    const socket = dgram.createSocket('udp4');
    socket.on('message', (msg, rinfo) => { if (msg[0] === 0x01) socket.send(pong, rinfo.port, rinfo.address); });
    return { port: await bind(socket, 0, '127.0.0.1'), peer: 'recorded exchange' };
  }
}

// A socket that hands pings on to the RakNet server and sends its answers back.
async function relay(type, host, target, beforeRelay) {
  const front = dgram.createSocket(type);
  const back = dgram.createSocket('udp4');
  await bind(back, 0, '127.0.0.1');
  let client = null;
  back.on('message', (msg) => { if (client) front.send(msg, client.port, client.address); });
  front.on('message', (msg, rinfo) => {
    client = rinfo;
    if (beforeRelay(msg, rinfo, front)) back.send(msg, target, '127.0.0.1');
  });
  return bind(front, 0, host);
}

async function main() {
  const raknet = await startRakNet();
  const junk = [Buffer.from([0x1c, 1, 2]), Buffer.alloc(40, 0x1d), Buffer.alloc(60, 0x1c)];
  const junkFirst = await relay('udp4', '127.0.0.1', raknet.port, (msg, rinfo, socket) => {
    for (const j of junk) socket.send(j, rinfo.port, rinfo.address);
    return true;
  });
  let pings = 0;
  const secondOnly = await relay('udp4', '127.0.0.1', raknet.port, () => ++pings > 1);
  let v6 = null;
  try { v6 = await relay('udp6', '::1', raknet.port, () => true); } catch (e) { v6 = null; }
  process.stdout.write(JSON.stringify({ peer: raknet.peer, raknet: raknet.port, junkFirst, secondOnly, v6 }) + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('close', () => process.exit(0));
}

main().catch((e) => { console.error(e); process.exit(1); });
