#pragma once

#include <QSqlDatabase>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "data/Firebird.h"

namespace firebird {

// A reading done on a connection and a thread of its own while the caller goes on; the
// connection sees only what is committed. get() gives its result. When no connection or thread
// was to be had, or the reading failed there, get() reads on the caller's connection instead, so
// that an error comes as it would have without the thread. The thread ends before this goes.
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
      });
    } catch (const std::exception&) {
      // no connection or thread to be had
    }
  }
  ~ReadAside() { join(); }
  ReadAside(const ReadAside&) = delete;
  ReadAside& operator=(const ReadAside&) = delete;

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

}  // namespace firebird
