// SQLite as a peer of the search: an in-memory table of the same records
// (record number as rowid, fields 2, 3, 6, 7 and 10 as BLOBs, so that every
// comparison is byte-exact) and the same ranked query, once as a plain scan
// and once narrowed by an FTS5 trigram index (case-sensitive).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace bench {

class SqlitePeer {
 public:
  // Builds the table (and the trigram index) from the layout's records in
  // its own merged order.
  explicit SqlitePeer(const Layout& layout);
  ~SqlitePeer();
  SqlitePeer(const SqlitePeer&) = delete;
  SqlitePeer& operator=(const SqlitePeer&) = delete;

  // The ranked record numbers, as the library's search defines them.
  std::vector<int32_t> scan(std::string_view pattern, std::string_view filter);
  // The same through the trigram index; patterns of fewer than three
  // characters cannot use it and take the scan.
  std::vector<int32_t> fts(std::string_view pattern, std::string_view filter);

  double build_seconds() const { return build_seconds_; }
  double fts_build_seconds() const { return fts_build_seconds_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double build_seconds_ = 0;
  double fts_build_seconds_ = 0;
};

bool sqlite_available();

}  // namespace bench
