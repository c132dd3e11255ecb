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
};

inline ZipEntry Entry(std::string name, std::string data, uint32_t unixMode, bool deflate = false,
                      std::optional<uint32_t> declaredSize = std::nullopt) {
  return ZipEntry{std::move(name), std::move(data), unixMode, deflate, declaredSize};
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

  std::string Bytes() const {
    std::string out, central;
    for (const ZipEntry& e : entries_) {
      const uint32_t crc = static_cast<uint32_t>(crc32(
          0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
      const std::string stored = e.deflate ? deflateRaw(e.data) : e.data;
      const uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
      const uint16_t method = e.deflate ? 8 : 0;
      const uint32_t offset = static_cast<uint32_t>(out.size());

      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, 0x0800);  // names are UTF-8
      put16(out, method);
      put16(out, 0);
      put16(out, 0x21);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(stored.size()));
      put32(out, size);
      put16(out, static_cast<uint16_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += stored;

      put32(central, 0x02014b50);
      put16(central, e.unixMode != 0 ? (3 << 8) | 20 : 20);  // made by Unix or DOS
      put16(central, 20);
      put16(central, 0x0800);
      put16(central, method);
      put16(central, 0);
      put16(central, 0x21);
      put32(central, crc);
      put32(central, static_cast<uint32_t>(stored.size()));
      put32(central, size);
      put16(central, static_cast<uint16_t>(e.name.size()));
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      const bool dir = !e.name.empty() && e.name.back() == '/';
      put32(central, e.unixMode != 0 ? e.unixMode << 16 : (dir ? 0x10u : 0x20u));
      put32(central, offset);
      central += e.name;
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
  static void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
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
