/*
 * Maps the two game channels to and from their lower-case JSON names. channel_name supplies the
 * text that write emits. read accepts only "release" and "preview" and reports any other string as
 * an unknown variant at the node's end.
 */
#include "orv/bedrock/detection.h"

namespace orv::bedrock {

std::string_view channel_name(Channel channel) {
  return channel == Channel::Preview ? "preview" : "release";
}

}  // namespace orv::bedrock

namespace orv::json {

Read<bedrock::Channel> Value<bedrock::Channel>::read(const Node& n) {
  if (n.type != Node::Type::String) return type_fault(n, "a channel");
  if (n.string == "release") return bedrock::Channel::Release;
  if (n.string == "preview") return bedrock::Channel::Preview;
  return std::unexpected(Fault{"unknown variant `" + n.string + "`, expected `release` or `preview`", n.end});
}

Ordered Value<bedrock::Channel>::write(bedrock::Channel v) { return std::string(bedrock::channel_name(v)); }

}  // namespace orv::json
