// The name of a page source's record file.
#include "tolv/pack.h"

namespace tolv {

std::string output_name_for(std::string_view source_name) {
  std::string name(source_name);
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name + ".bin";
}

}  // namespace tolv
