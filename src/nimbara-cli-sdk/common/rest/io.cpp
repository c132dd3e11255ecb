/*
 * Copies the held string out piece by piece; once offset_ reaches its end, Read returns 0, the end
 * of the stream.
 */
#include "nimbara-cli-sdk/common/rest/io.h"

#include <algorithm>
#include <cstring>

namespace nbsdk::rest {

Result<std::size_t> StringReader::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, data_.size() - offset_);
  if (n > 0) std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace nbsdk::rest
