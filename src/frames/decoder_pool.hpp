// The decoders kept open: which one a call takes, when another opens and which idle one is
// closed for it (the least recently used). The choice is a pure function over the pool's places
// with the time given, checked against tables of calls; DecoderPool is the locking shell that
// holds the decoders and makes calls wait for each other.
#pragma once
#include "frames/decoder.hpp"
#include "frames/frame_source.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trimlark::frames {

using PoolClock = std::chrono::steady_clock;

// What tells the pool that a file changed: a rewritten file differs in its size or its
// modification time.
struct FileId {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileId&) const = default;
};

// How far behind a busy decoder's time a call still waits for it: the decoder may keep the
// frame it needs.
constexpr std::int64_t kBehindBusy = kSecond / 4;

// A place of the pool as the choice sees it: a decoder, or one being opened (busy).
struct Place {
    bool of_file = false;            // of the call's file, which has not changed since
    bool busy = false;
    std::int64_t busy_time = 0;      // µs, what the call holding it asked for
    std::uint64_t last_use = 0;      // greater: used later
    PoolClock::time_point used_at;   // when it was last taken or given back
};

struct Choice {
    enum class Kind {
        Take,            // the decoder at `place`
        Open,            // a new decoder in a new place
        CloseAndOpen,    // closes the idle decoder at `place` for a new one
        Wait,            // until a decoder is given back or a call stops choosing
    };
    Kind kind = Kind::Wait;
    std::size_t place = 0;
    bool operator==(const Choice&) const = default;
};

// The choice of a call for `time` (µs from the file's start). `reach(place, time)` says how far
// the idle decoder at `place` (one of the file) decodes on to `time` (0: at once), none when
// it would seek; `earlier` holds the times of the other calls of the file choosing now that
// lie before this one's.
// - The nearest idle one of the file that gets there without seeking, unless one of the
//   earlier calls also gets there with it: that one goes first, since a decoder only goes
//   forward (a read-ahead asks for many frames at once, and they must not leapfrog);
// - else, or when that one would decode on from further back than a busy one of the file near
//   the time stands, waits for the busy one: overlapping preview draws of a playing clip ask
//   for nearby times, and decoding on after it (or answering from the frames it keeps) costs
//   less than opening the file again or decoding the same frames twice;
// - else the file's least recently used idle decoder, which seeks: seeking costs less than
//   opening; unless it was in use within the last second, which means two clips of the file
//   are being shown at once: then a second decoder for the file, so that the two do not make
//   each other seek on every frame;
// - else a new decoder, while the file has fewer than max_per_file, closing the least recently
//   used idle decoder when the pool is full;
// - else waits for a decoder to come free.
template <class Reach>
Choice choose_decoder(const std::vector<Place>& places, std::int64_t time, const std::vector<std::int64_t>& earlier,
                      const Limits& limits, PoolClock::time_point now, Reach reach) {
    std::optional<std::size_t> ready, file_lru, any_lru;
    std::int64_t ready_gap = 0;   // how far the ready one decodes on (0: it answers at once)
    std::int64_t busy_gap = 0;    // the least distance a busy one near the time stands at
    std::size_t of_file = 0;
    bool wait_for_busy = false;
    bool stood_back = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& p = places[i];
        if (!p.busy && (!any_lru || p.last_use < places[*any_lru].last_use)) any_lru = i;
        if (!p.of_file) continue;
        ++of_file;
        if (p.busy) {
            if (time >= p.busy_time - kBehindBusy && time - p.busy_time <= kSecond) {
                busy_gap = wait_for_busy ? std::min(busy_gap, time - p.busy_time) : time - p.busy_time;
                wait_for_busy = true;
            }
        } else if (const std::optional<std::int64_t> gap = reach(i, time)) {
            bool earlier_wants = false;
            for (std::int64_t t : earlier)
                if (reach(i, t)) earlier_wants = true;
            if (earlier_wants) {
                stood_back = true;
            } else if (!ready || *gap < ready_gap) {
                // The nearest: one that answers at once, else the one furthest on.
                ready = i;
                ready_gap = *gap;
            }
        } else if (!file_lru || p.last_use < places[*file_lru].last_use) {
            file_lru = i;
        }
    }
    const bool room_for_file = of_file < limits.max_per_file;
    // A busy decoder that will stand nearer the time than the idle one would decode on from
    // goes on instead: two decoders taking turns would each decode every frame.
    if (ready && ready_gap > 0 && wait_for_busy && busy_gap < ready_gap) ready.reset();
    if (ready) return {Choice::Kind::Take, *ready};
    if (wait_for_busy || stood_back) return {Choice::Kind::Wait, 0};
    if (file_lru && now - places[*file_lru].used_at > std::chrono::seconds(1)) return {Choice::Kind::Take, *file_lru};
    if (room_for_file && places.size() < limits.max_decoders) return {Choice::Kind::Open, 0};
    if (file_lru) return {Choice::Kind::Take, *file_lru};
    if (room_for_file && any_lru) return {Choice::Kind::CloseAndOpen, *any_lru};
    return {Choice::Kind::Wait, 0};
}

// The pool's shell: the decoders, the lock, and the calls waiting. Safe to call from many
// threads; a decoder serves one call at a time, and calls for one file get it in the order of
// their times.
class DecoderPool {
public:
    using Clock = std::function<PoolClock::time_point()>;
    explicit DecoderPool(Limits limits, Clock clock = &PoolClock::now);
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // The frame on screen at `time` (µs from the file's start) of the file at `path` (`id`: as
    // it is now) into `frame`, with what encoding it needs of its stream; or why there is none.
    Result position(const std::string& path, const FileId& id, std::int64_t time, FramePtr& frame, StreamInfo& info);

    // Closes the decoders of a file that is gone (those busy once they are given back).
    void forget(const std::string& path);
    // Closes every idle decoder.
    void close_idle();
    Stats stats() const;

private:
    // A place in the pool: a decoder, or a decoder being opened (null) by the call holding it.
    struct Slot {
        std::unique_ptr<Decoder> decoder;
        std::string path;
        FileId id;
        bool busy = false;
        bool stale = false;          // the file changed while busy: closed when given back
        std::int64_t busy_time = 0;
        std::uint64_t last_use = 0;
        PoolClock::time_point used_at;
    };
    Slot* acquire(const std::string& path, const FileId& id, std::int64_t time, bool& fresh,
                  std::vector<std::unique_ptr<Decoder>>& closing);
    void erase(Slot* slot, std::vector<std::unique_ptr<Decoder>>& closing);

    Limits limits_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::list<Slot> slots_;
    std::uint64_t uses_ = 0;
    Stats counters_;
    // The calls choosing a decoder, by file: the earliest time goes first.
    std::multimap<std::string, std::int64_t> choosing_;
};

} // namespace trimlark::frames
