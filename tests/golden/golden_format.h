// The golden corpus file format: a magic line, then records one after another. A record is
// a list of integer arrays; every number is an unsigned LEB128 varint, the integers zigzag
// encoded, so that the small numbers of permutations take one byte each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace golden {

using Array = std::vector<int>;
using Record = std::vector<Array>;

inline constexpr char kMagic[] = "dravel golden corpus 1\n";

inline void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

inline void put_record(std::string& out, const Record& record) {
  put_varint(out, record.size());
  for (const Array& a : record) {
    put_varint(out, a.size());
    for (int x : a) {
      const std::int64_t v = x;
      put_varint(out, static_cast<std::uint64_t>((v << 1) ^ (v >> 63)));
    }
  }
}

class Reader {
 public:
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}

  // False at the end of the data or on a malformed record (then ok() is false too).
  bool next(Record& record) {
    record.clear();
    if (pos_ == bytes_.size()) return false;
    std::uint64_t arrays = 0;
    if (!get_varint(arrays)) return false;
    record.resize(arrays);
    for (Array& a : record) {
      std::uint64_t length = 0;
      if (!get_varint(length) || length > bytes_.size()) return fail();
      a.resize(length);
      for (int& x : a) {
        std::uint64_t v = 0;
        if (!get_varint(v)) return fail();
        x = static_cast<int>(static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1));
      }
    }
    return true;
  }
  bool ok() const { return ok_; }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  bool get_varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == bytes_.size()) return fail();
      const auto byte = static_cast<unsigned char>(bytes_[pos_++]);
      v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return fail();
  }

  std::string bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The records of a corpus file; ok is false when the file is missing or damaged.
inline std::vector<Record> read_corpus(const std::string& path, bool& ok) {
  std::vector<Record> records;
  ok = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return records;
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  const std::string magic(kMagic);
  if (bytes.compare(0, magic.size(), magic) != 0) return records;
  Reader reader(bytes.substr(magic.size()));
  Record r;
  while (reader.next(r)) records.push_back(r);
  ok = reader.ok();
  return records;
}

inline bool write_corpus(const std::string& path, const std::vector<Record>& records) {
  std::string bytes(kMagic);
  for (const Record& r : records) put_record(bytes, r);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace golden
