#pragma once

#include <QSqlDatabase>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "data/Firebird.h"

namespace firebird {

// A reading done on a connection and a thread of its own while the caller goes on; the
// connection sees only what is committed, and that thread closes it when done. get() gives its
// result. When no connection or thread was to be had, or the reading failed there, get() reads on
// the caller's connection instead, so that an error comes as it would have without the thread.
// The thread ends before this goes.
template <class T>
class ReadAside {
 public:
  using Read = std::function<T(const QSqlDatabase&)>;

  // Reads at once on a connection of its own when aside; otherwise get() reads on db.
  ReadAside(const QSqlDatabase& db, bool aside, Read read) : db_(db), read_(std::move(read)) {
    if (!aside) return;
    try {
      own_ = std::make_unique<ReadConnection>(db_);
      if (!own_->ok()) {
        own_.reset();
        return;
      }
      thread_ = std::thread([this] {
        try {
          result_.emplace(read_(own_->db()));
        } catch (...) {
          // read again at get()
        }
        own_.reset();  // closed here, not on the caller's thread
      });
    } catch (const std::exception&) {
      // no connection or thread to be had
    }
  }
  ~ReadAside() { join(); }
  ReadAside(const ReadAside&) = delete;
  ReadAside& operator=(const ReadAside&) = delete;

  // Waits for the reading aside to end; its result stays for get().
  void wait() { join(); }

  // Once: the result is handed over.
  T get() {
    join();
    own_.reset();
    if (!result_) return read_(db_);
    T result = std::move(*result_);
    result_.reset();
    return result;
  }

 private:
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  QSqlDatabase db_;
  Read read_;
  std::unique_ptr<ReadConnection> own_;
  std::optional<T> result_;
  std::thread thread_;
};

// Parts 0 .. count - 1 read at once by up to `readers` readers: the caller's connection here and
// the others each on a connection and a thread of its own, each reader taking the next part left.
// A part a reader did not finish (its connection or thread could not be had, or its reading failed
// there) is read again on the caller's connection afterwards, so that an error comes as it would
// have without the threads. read(db, part) starts its part afresh; parts go to one reader each.
inline void ReadPartsAside(const QSqlDatabase& db, size_t readers, size_t count,
                           const std::function<void(const QSqlDatabase&, size_t)>& read) {
  std::vector<char> done(count, 0);
  std::atomic<size_t> next{0};
  auto readParts = [&](const QSqlDatabase& on) {
    for (size_t p; (p = next.fetch_add(1)) < count;) {
      read(on, p);
      done[p] = 1;
    }
    return true;
  };
  {
    std::vector<std::unique_ptr<ReadAside<bool>>> aside;
    try {
      for (size_t r = 1; r < std::min(readers, count); ++r)
        aside.push_back(std::make_unique<ReadAside<bool>>(db, true, readParts));
      readParts(db);
    } catch (...) {
      next = count;  // the other readers take no further part
      throw;
    }
    for (auto& reader : aside) reader->get();
  }
  for (size_t p = 0; p < count; ++p)
    if (!done[p]) read(db, p);
}

}  // namespace firebird
