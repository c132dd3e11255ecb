#pragma once

// Writes small zip archives byte by byte, so that a test can make exactly the
// archive it needs, including ones no archiver would write: names that climb
// out, links, entries that lie about their size.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::resources::pellor::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t unixMode = 0100644;  // file type and permissions; 0 writes DOS attributes
  bool deflate = false;
  std::optional<uint32_t> declaredSize;  // what the headers claim, when not the truth
  // The compressed size both headers claim, or only the central directory,
  // when not the truth.
  std::optional<uint32_t> compressedSize;
  std::optional<uint32_t> centralCompressedSize;
  // No local entry of its own: the directory record points at this offset,
  // into bytes that belong to other entries.
  std::optional<uint32_t> centralOnlyAt;
  // Checksum and sizes follow the data (signed), the local header has zeros.
  bool dataDescriptor = false;
  // The unpacked size both headers claim, in a 64-bit extra field, the
  // 32-bit field saying to look there.
  std::optional<uint64_t> zip64Size;
};

inline ZipEntry Entry(std::string name, std::string data, uint32_t unixMode, bool deflate = false,
                      std::optional<uint32_t> declaredSize = std::nullopt) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.unixMode = unixMode;
  e.deflate = deflate;
  e.declaredSize = declaredSize;
  return e;
}

class ZipBuilder {
 public:
  ZipBuilder& File(std::string name, std::string data, uint32_t permissions = 0644) {
    entries_.push_back(Entry(std::move(name), std::move(data), 0100000 | permissions));
    return *this;
  }
  ZipBuilder& Dir(std::string name, uint32_t permissions = 0755) {
    entries_.push_back(Entry(std::move(name), "", 0040000 | permissions));
    return *this;
  }
  ZipBuilder& Add(ZipEntry e) {
    entries_.push_back(std::move(e));
    return *this;
  }

  // An entry's local header and data as they would stand in an archive.
  static std::string LocalEntry(const ZipEntry& e) {
    std::string out;
    const Encoded x = encode(e);
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, x.flags);
    put16(out, x.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, e.dataDescriptor ? 0 : x.crc);
    put32(out, e.dataDescriptor ? 0 : x.compressedSize);
    put32(out, e.dataDescriptor ? 0 : x.size);
    put16(out, static_cast<uint16_t>(e.name.size()));
    put16(out, e.zip64Size ? 12 : 0);
    out += e.name;
    if (e.zip64Size) {
      put16(out, 0x0001);
      put16(out, 8);
      put64(out, *e.zip64Size);
    }
    out += x.stored;
    if (e.dataDescriptor) {
      put32(out, 0x08074b50);
      put32(out, x.crc);
      put32(out, x.compressedSize);
      put32(out, x.size);
    }
    return out;
  }

  std::string Bytes() const {
    std::string out, central;
    for (const ZipEntry& e : entries_) {
      const Encoded x = encode(e);
      const uint32_t offset = e.centralOnlyAt.value_or(static_cast<uint32_t>(out.size()));
      if (!e.centralOnlyAt) out += LocalEntry(e);

      put32(central, 0x02014b50);
      put16(central, e.unixMode != 0 ? (3 << 8) | 20 : 20);  // made by Unix or DOS
      put16(central, 20);
      put16(central, x.flags);
      put16(central, x.method);
      put16(central, 0);
      put16(central, 0x21);
      put32(central, x.crc);
      put32(central, e.centralCompressedSize.value_or(x.compressedSize));
      put32(central, x.size);
      put16(central, static_cast<uint16_t>(e.name.size()));
      put16(central, e.zip64Size ? 12 : 0);
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      const bool dir = !e.name.empty() && e.name.back() == '/';
      put32(central, e.unixMode != 0 ? e.unixMode << 16 : (dir ? 0x10u : 0x20u));
      put32(central, offset);
      central += e.name;
      if (e.zip64Size) {
        put16(central, 0x0001);
        put16(central, 8);
        put64(central, *e.zip64Size);
      }
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(entries_.size()));
    put16(out, static_cast<uint16_t>(entries_.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
  }

 private:
  struct Encoded {
    std::string stored;
    uint32_t crc, size, compressedSize;
    uint16_t method, flags;
  };
  static Encoded encode(const ZipEntry& e) {
    Encoded x;
    x.crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    x.stored = e.deflate ? deflateRaw(e.data) : e.data;
    x.size =
        e.zip64Size ? 0xffffffffu : e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
    x.compressedSize = e.compressedSize.value_or(static_cast<uint32_t>(x.stored.size()));
    x.method = e.deflate ? 8 : 0;
    x.flags = 0x0800 | (e.dataDescriptor ? 0x0008 : 0);  // names are UTF-8
    return x;
  }

  static void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
  }
  static void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
  }
  static std::string deflateRaw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  std::vector<ZipEntry> entries_;
};

}  // namespace kelvane::resources::pellor::testing
