// The game screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export function GameScreen() {
  return (
    <section data-screen="game">
      <h1>{translate("game.screen")}</h1>
      <p className="sub">{translate("game.screenSub")}</p>
    </section>
  );
}
