#pragma once

#include "common/RunError.h"
#include "data/Firebird.h"
#include "platform/threads/JobThread.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace firebird {

// The first failure of writers: the place of the item that failed (SIZE_MAX for a failed
// commit) and its error.
struct AsideFailure {
  size_t place;
  std::exception_ptr error;
};

// How many writers a large write gets: at most `most`, one processor left to the caller; none
// on one processor.
inline size_t AsideWriterCount(size_t most = 3) {
  const size_t processors = ProcessorsOfProcess();
  return processors < 2 ? 0 : std::min<size_t>(most, processors - 1);
}

// Writes handed to threads of their own, each on a connection and in a transaction of its own,
// while the caller goes on. All are committed once everything handed over is written; when one
// fails, all are rolled back.
//
// Sink: made from a writer's connection (on the caller's thread), with a Batch type and
// write(Batch&, size_t& place) that sets place before each item it writes and raises when one
// fails. A failed writer writes nothing more.
template <class Sink>
class AsideWriters {
 public:
  using Batch = typename Sink::Batch;

  // No writer at all (ok() false) when a connection or thread cannot be had.
  AsideWriters(const QSqlDatabase& db, size_t count) {
    try {
      for (size_t i = 0; i < count; ++i) {
        auto w = std::make_unique<Writer>(db);
        if (!w->connection.ok()) throw std::runtime_error("no connection");
        w->sink.emplace(w->connection.db());
        writers_.push_back(std::move(w));
      }
      for (auto& w : writers_) w->thread = std::thread([this, w = w.get()] { run(*w); });
    } catch (...) {
      stop(true);
      writers_.clear();
    }
  }
  // What is not written yet is dropped, what is written rolled back.
  ~AsideWriters() {
    stop(true);
    release();
  }
  AsideWriters(const AsideWriters&) = delete;
  AsideWriters& operator=(const AsideWriters&) = delete;

  bool ok() const { return !writers_.empty(); }
  size_t size() const { return writers_.size(); }

  // Hands a batch to the given writer, waiting while it has enough.
  void post(size_t writer, Batch batch) {
    Writer& w = *writers_[writer % writers_.size()];
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return w.queue.size() < kQueued; });
    w.queue.push_back(std::move(batch));
    changed_.notify_all();
  }
  // Hands a batch to the writers in turn.
  void post(Batch batch) { post(next_++, std::move(batch)); }

  // Whether a writer failed already.
  bool failed() const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& w : writers_)
      if (w->failure) return true;
    return false;
  }

  // Waits until everything handed over is written: then commits every connection, or, when an
  // item failed, rolls all back and gives the first failure by place. The commits are one per
  // connection: a commit that fails after others gives RunError(commitFailure + the engine's
  // text) at place SIZE_MAX.
  std::optional<AsideFailure> finish(const QString& commitFailure) {
    stop(false);
    std::optional<AsideFailure> first = firstFailure();
    if (!first)
      for (const auto& w : writers_) {
        QSqlDatabase db = w->connection.db();
        if (db.commit()) continue;
        first = AsideFailure{SIZE_MAX, std::make_exception_ptr(RunError(commitFailure + db.lastError().text()))};
        break;
      }
    release();  // what is not committed is rolled back
    return first;
  }

  // Ends the writing without committing: the first failure, if any; what was handed over and not
  // written yet is dropped, what was written rolled back.
  std::optional<AsideFailure> abandon() {
    stop(true);
    std::optional<AsideFailure> first = firstFailure();
    release();
    return first;
  }

 private:
  static constexpr size_t kQueued = 2;
  struct Writer {
    explicit Writer(const QSqlDatabase& db) : connection(db) {}
    ReadConnection connection;
    std::optional<Sink> sink;
    std::thread thread;
    std::deque<Batch> queue;
    std::optional<AsideFailure> failure;
  };

  void run(Writer& w) {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [&] { return stopping_ || !w.queue.empty(); });
        if (w.queue.empty()) return;
        batch = std::move(w.queue.front());
        w.queue.pop_front();
      }
      changed_.notify_all();
      if (w.failure) continue;  // a failed writer's transaction is rolled back whole
      size_t place = SIZE_MAX;
      try {
        w.sink->write(batch, place);
      } catch (...) {
        std::lock_guard<std::mutex> guard(mutex_);
        w.failure = AsideFailure{place, std::current_exception()};
      }
    }
  }

  std::optional<AsideFailure> firstFailure() const {
    std::optional<AsideFailure> first;
    for (const auto& w : writers_)
      if (w->failure && (!first || w->failure->place < first->place)) first = w->failure;
    return first;
  }

  // The connections go; what their threads took stays with their allocator arenas: it goes back
  // to the system.
  void release() {
    if (writers_.empty()) return;
    writers_.clear();
    malloc_trim(0);
  }

  // The writers write what they have (or drop it) and end.
  void stop(bool drop) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
      if (drop)
        for (auto& w : writers_) w->queue.clear();
    }
    changed_.notify_all();
    for (auto& w : writers_)
      if (w->thread.joinable()) w->thread.join();
  }

  std::vector<std::unique_ptr<Writer>> writers_;
  size_t next_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

}  // namespace firebird
