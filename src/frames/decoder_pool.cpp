/*
 * Hands each call a decoder for its file and makes calls wait for each other where sharing one is
 * cheaper. `position` gets a slot from `acquire`, which marks it busy under the mutex, then opens
 * or decodes with the mutex free, and locks again to give the slot back and wake the waiters. The
 * busy flag is what keeps other calls off a slot meanwhile. Decoders taken out of the list go into
 * a `closing` vector, so that they are destroyed after the lock is released.
 */
#include "frames/decoder_pool.hpp"

namespace trimlark::frames {

DecoderPool::DecoderPool(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

DecoderPool::~DecoderPool() = default;

// The caller must hold `mutex_`. The decoder pushed may be null, when the slot's file failed to
// open.
void DecoderPool::erase(Slot* slot, std::vector<std::unique_ptr<Decoder>>& closing) {
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
        if (&*it == slot) {
            closing.push_back(std::move(it->decoder));
            slots_.erase(it);
            return;
        }
}

DecoderPool::Slot* DecoderPool::acquire(const std::string& path, const FileId& id, std::int64_t time, bool& fresh,
                                        std::vector<std::unique_ptr<Decoder>>& closing) {
    std::unique_lock lock(mutex_);
    const auto me = choosing_.emplace(path, time);
    // Declared after `lock`, so it is destroyed first: the entry leaves `choosing_` with the mutex
    // still held, on an exception too.
    struct Leave {
        DecoderPool& pool;
        decltype(me) entry;
        ~Leave() {
            pool.choosing_.erase(entry);
            // A call that stood back for this one looks again.
            pool.released_.notify_all();
        }
    } leave{*this, me};
    std::vector<Place> places;
    std::vector<Slot*> slot_at;
    std::vector<std::int64_t> earlier;
    // Each pass rebuilds everything, since slots may have come, gone or changed hands during a
    // wait.
    for (;;) {
        fresh = false;
        const auto now = clock_();
        places.clear();
        slot_at.clear();
        for (auto it = slots_.begin(); it != slots_.end();) {
            Slot& s = *it;
            if (s.path == path && !(s.id == id)) {
                // The file changed since this decoder opened it.
                if (!s.busy) {
                    closing.push_back(std::move(s.decoder));
                    it = slots_.erase(it);
                    continue;
                }
                s.stale = true;
            }
            // A stale busy slot no longer counts towards `max_per_file`, but still fills a place
            // towards `max_decoders`.
            places.push_back({s.path == path && !s.stale, s.busy, s.busy_time, s.last_use, s.used_at});
            slot_at.push_back(&s);
            ++it;
        }
        earlier.clear();
        const auto [from, to] = choosing_.equal_range(path);
        // Strictly earlier only: with calls at 100, 200 and 200, both later ones see {100}, and
        // neither 200 stands back for the other.
        for (auto it = from; it != to; ++it)
            if (it != me && it->second < time) earlier.push_back(it->second);
        const Choice choice = choose_decoder(places, time, earlier, limits_, now, [&](std::size_t i, std::int64_t t) {
            return slot_at[i]->decoder->reach(t);
        });
        Slot* chosen = nullptr;
        switch (choice.kind) {
        case Choice::Kind::Wait: released_.wait(lock); continue;
        case Choice::Kind::Take: chosen = slot_at[choice.place]; break;
        case Choice::Kind::CloseAndOpen: erase(slot_at[choice.place], closing); [[fallthrough]];
        case Choice::Kind::Open:
            // A list keeps its other elements in place, so slot pointers held by running calls
            // stay valid.
            chosen = &slots_.emplace_back();
            chosen->path = path;
            chosen->id = id;
            fresh = true;
            break;
        }
        chosen->busy = true;
        chosen->busy_time = time;
        chosen->last_use = ++uses_;
        chosen->used_at = now;
        return chosen;
    }
}

Result DecoderPool::position(const std::string& path, const FileId& id, std::int64_t time, FramePtr& frame,
                             StreamInfo& info) {
    std::vector<std::unique_ptr<Decoder>> closing;
    bool fresh = false;
    Slot* slot = acquire(path, id, time, fresh, closing);
    closing.clear();   // closed outside the lock: closing a file can take a moment

    // Counted locally, so that decoding needs no lock.
    Stats call;
    Result result;
    if (fresh) {
        auto decoder = Decoder::open(path, limits_, result);
        std::lock_guard lock(mutex_);
        if (decoder) {
            slot->decoder = std::move(decoder);
            ++counters_.opened;
        } else {
            // Removes the empty place, so that waiting calls can use the room.
            erase(slot, closing);
            released_.notify_all();
            return result;
        }
    }
    Decoder* decoder = slot->decoder.get();
    // Callers count from the file's start, the decoder in stream time: 2 s with a start time of
    // 1.4 s asks for 3.4 s.
    result = decoder->position(time + decoder->start_time(), call, frame);
    info = decoder->info();
    {
        std::lock_guard lock(mutex_);
        counters_.seeks += call.seeks;
        counters_.decoded += call.decoded;
        slot->busy = false;
        slot->used_at = clock_();   // a slow decode is not "long unused"
        if (slot->stale) erase(slot, closing);
        released_.notify_all();
    }
    return result;
}

void DecoderPool::forget(const std::string& path) {
    // Declared before the lock, hence destroyed after it.
    std::vector<std::unique_ptr<Decoder>> closing;
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->path == path && !it->busy) {
            closing.push_back(std::move(it->decoder));
            it = slots_.erase(it);
            continue;
        }
        if (it->path == path) it->stale = true;
        ++it;
    }
}

void DecoderPool::close_idle() {
    std::vector<std::unique_ptr<Decoder>> closing;
    std::lock_guard lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (!it->busy) {
            closing.push_back(std::move(it->decoder));
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}

Stats DecoderPool::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = counters_;
    s.open = 0;
    // A slot whose file is still being opened has no decoder and is not counted.
    for (const Slot& slot : slots_)
        if (slot.decoder) ++s.open;
    return s;
}

} // namespace trimlark::frames
