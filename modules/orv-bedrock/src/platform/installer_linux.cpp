// Linux has no installer for this program: updates are verified, then refused.
#include "orv/bedrock/platform/platform.h"

namespace orv::bedrock {

Status Platform::start_installer(const std::vector<std::string>&) const {
  return fail(error_new(ErrorKind::Unsupported, "installing updates is not available on this system"));
}

}  // namespace orv::bedrock
