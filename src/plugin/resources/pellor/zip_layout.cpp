/*
 * Walks a zip archive's structure backwards: the tail yields the end record, that yields the
 * directory, and each directory record leads to a local header. From these it computes one byte
 * range per entry, sorts the ranges by position and compares each range's end with the next one's
 * beginning. A small file reader does the bounds checking, so an offset taken from the archive
 * yields nothing when it points past the end. The first broken rule returns an error; an empty
 * result means the layout passed.
 */
#include "plugin/resources/pellor/zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::strfmt::Quote;
using nbsdk::strfmt::Sprintf;

// Values as get32 returns them, low byte first: 0x04034b50 stands in the file as the bytes 50 4b
// 03 04.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint64_t kLocalHeaderBytes = 30;
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr uint64_t kEndBytes = 22;
constexpr uint64_t kZip64LocatorBytes = 20;
constexpr uint64_t kMaxCommentBytes = 0xffff;
// A bundle's directory lists a handful of short names; one far larger than
// this is not read into memory.
constexpr uint64_t kMaxDirectoryBytes = 4 << 20;
// Bit 3 of the flags: sizes and checksum follow the data.
constexpr uint16_t kDataDescriptorFlag = 0x0008;

// The caller must have checked that both bytes exist. The casts to unsigned char keep a byte such
// as 0xff from being sign-extended and setting the high bits of the result.
uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

uint32_t get32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(get16(b, at)) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}

// Offsets into the archive are file offsets, past 4 GiB on every build.
static_assert(sizeof(std::streamoff) >= 8, "file offsets must be 64 bits");

// The size is measured once on opening, and every read is checked against it.
class File {
 public:
  explicit File(const std::string& path)
      : in_(nbsdk::file_helpers::PathFromUTF8(path), std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      const std::streamoff end = in_.tellg();
      // A failed tellg gives -1, which counts as an empty file instead of turning into a huge
      // unsigned size.
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  uint64_t size() const { return size_; }

  // Exactly `count` bytes at `offset`, or nothing when the file is shorter.
  std::optional<std::string> read(uint64_t offset, uint64_t count) {
    // Compares by subtraction because offset + count could wrap around; the first test keeps size_
    // - offset from going below zero.
    if (offset > size_ || count > size_ - offset) return std::nullopt;
    if (count > std::numeric_limits<std::size_t>::max()) return std::nullopt;  // 32-bit builds
    std::string out(static_cast<std::size_t>(count), '\0');
    // An earlier short read leaves failure bits set, and seekg would then do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(out.data(), static_cast<std::streamsize>(count));
    if (static_cast<uint64_t>(in_.gcount()) != count) return std::nullopt;
    return out;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// A half-open range: end is the first byte after the entry, so neighbours touch when one's end
// equals the other's begin. The index keeps the directory position, and with it the name, through
// the sort.
struct Extent {
  std::size_t index = 0;
  uint64_t begin = 0;  // the local header
  uint64_t end = 0;    // after the data and its descriptor, as recorded
};

nbsdk::Error inconsistent(const std::string& what) {
  return nbsdk::Error("zip archive layout refused: " + what);
}

}  // namespace

nbsdk::MaybeError CheckZipLayout(const std::string& archive,
                                 const std::vector<std::string>& names) {
  File file(archive);
  if (!file.ok()) return nbsdk::Error("cannot read " + archive);
  const auto name = [&](std::size_t i) {
    return Quote(i < names.size() ? names[i] : std::to_string(i));
  };

  // The end record is the last one whose comment runs exactly to the end.
  const uint64_t tailBytes = std::min(file.size(), kEndBytes + kMaxCommentBytes);
  // The tail is at most 22 + 65535 = 65557 bytes, or the whole file when that is shorter, so the
  // offset cannot go below zero.
  const std::optional<std::string> tail = file.read(file.size() - tailBytes, tailBytes);
  if (!tail || tailBytes < kEndBytes) return inconsistent("no end of central directory");
  std::optional<std::size_t> endAt;
  // Starts at the last position where 22 bytes still fit and moves towards the front; a tail of
  // exactly 22 bytes is tried once, at 0.
  for (std::size_t i = tail->size() - kEndBytes + 1; i-- > 0;) {
    // The 16 bits at offset 20 give the comment length. With a 5-byte comment and a 27-byte tail,
    // position 0 matches: 0 + 22 + 5 = 27.
    if (get32(*tail, i) == kEndSignature && i + kEndBytes + get16(*tail, i + 20) == tail->size()) {
      endAt = i;
      break;
    }
  }
  if (!endAt) return inconsistent("no end of central directory");
  const uint64_t endOffset = file.size() - tailBytes + *endAt;
  const std::string end = tail->substr(*endAt, kEndBytes);
  const uint16_t disk = get16(end, 4), directoryDisk = get16(end, 6);
  const uint16_t onDisk = get16(end, 8), entries = get16(end, 10);
  const uint32_t directorySize = get32(end, 12), directoryOffset = get32(end, 16);

  // The locator would stand directly before the end record; with fewer than 20 bytes there, the
  // subtraction would wrap.
  const std::optional<std::string> locator =
      endOffset >= kZip64LocatorBytes ? file.read(endOffset - kZip64LocatorBytes, 4) : std::nullopt;
  if (entries == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff ||
      (locator && get32(*locator, 0) == kZip64LocatorSignature)) {
    return inconsistent("64-bit records, which no configuration bundle needs");
  }
  if (disk != 0 || directoryDisk != 0 || onDisk != entries)
    return inconsistent("the archive spans several disks");
  if (entries != names.size())
    return inconsistent(
        Sprintf("the directory lists %d entries, the archive reader %d", entries, names.size()));
  // Widened to 64 bits first, since two 32-bit values could wrap to a matching sum. A directory at
  // 300 of 120 bytes needs its end record at 420.
  if (uint64_t{directoryOffset} + directorySize != endOffset)
    return inconsistent("the central directory does not end where its end record begins");
  if (directorySize > kMaxDirectoryBytes)
    return inconsistent(Sprintf("a central directory of %d bytes", directorySize));
  const std::optional<std::string> directory = file.read(directoryOffset, directorySize);
  if (!directory) return inconsistent("the central directory lies beyond the end of the file");

  std::vector<Extent> extents;
  extents.reserve(entries);
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    // The length test comes first so that get32 and the fixed fields below stay inside the buffer.
    if (at + kCentralHeaderBytes > directory->size() || get32(*directory, at) != kCentralSignature)
      return inconsistent(Sprintf("directory record %d is damaged", i));
    const uint16_t flags = get16(*directory, at + 8);
    const uint32_t compressed = get32(*directory, at + 20);
    const uint32_t uncompressed = get32(*directory, at + 24);
    // The fixed part is followed by three parts of variable length, whose sizes stand at 28, 30
    // and 32.
    const std::size_t recordBytes = kCentralHeaderBytes + get16(*directory, at + 28) +
                                    get16(*directory, at + 30) + get16(*directory, at + 32);
    const uint16_t startDisk = get16(*directory, at + 34);
    const uint32_t local = get32(*directory, at + 42);
    if (at + recordBytes > directory->size())
      return inconsistent(Sprintf("directory record %d is damaged", i));
    at += recordBytes;
    if (compressed == 0xffffffff || uncompressed == 0xffffffff || local == 0xffffffff ||
        startDisk == 0xffff)
      return inconsistent("64-bit records, which no configuration bundle needs");
    if (startDisk != 0) return inconsistent("the archive spans several disks");

    const std::optional<std::string> header = file.read(local, kLocalHeaderBytes);
    if (!header || get32(*header, 0) != kLocalSignature)
      return inconsistent(Sprintf("entry %s has no local header where its record says", name(i)));
    Extent e;
    e.index = i;
    e.begin = local;
    // The name and extra lengths come from the local header, as they may differ from the
    // directory's; the compressed size comes from the directory. A header at 0 with an 8-byte
    // name, no extra field and 100 bytes of data ends at 138.
    e.end = local + kLocalHeaderBytes + get16(*header, 26) + get16(*header, 28) + compressed;
    if ((flags & kDataDescriptorFlag) != 0) {
      // The descriptor's signature is optional; the sizes in it are 32-bit
      // here since 64-bit records were refused above.
      const std::optional<std::string> sig = file.read(e.end, 4);
      // Checksum and two sizes take 12 bytes, the signature 4 more: 138 becomes 150 or 154.
      e.end += sig && get32(*sig, 0) == kDescriptorSignature ? 16 : 12;
    }
    extents.push_back(e);
  }
  if (at != directory->size())
    return inconsistent("the central directory holds more than its records");

  // Directory order need not be file order, and the neighbour comparison below needs file order.
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  for (std::size_t k = 0; k < extents.size(); ++k) {
    const Extent& e = extents[k];
    const bool last = k + 1 == extents.size();
    const uint64_t next = last ? directoryOffset : extents[k + 1].begin;
    // Two records naming the same header are caught here too: begins are equal, while each end
    // lies at least 30 bytes further.
    if (e.end > next) {
      if (last)
        return inconsistent(
            Sprintf("entry %s runs into the central directory: its recorded compressed size "
                    "is larger than its data",
                    name(e.index)));
      return inconsistent(Sprintf("entries %s and %s overlap: their data is shared", name(e.index),
                                  name(extents[k + 1].index)));
    }
    if (e.end < next)
      return inconsistent(
          Sprintf("%d bytes after entry %s belong to no entry: its recorded compressed size is "
                  "smaller than its data",
                  next - e.end, name(e.index)));
  }
  return std::nullopt;
}

}  // namespace kelvane::resources::pellor
