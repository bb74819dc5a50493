#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The newest data frames for the live display. The data thread stores every frame that fits its
// configuration (the device's words after the sequence number, each a sample as a 32-bit float) with its
// block index; the view copies what it has not seen yet on its timer. A reader that falls behind by more
// than the capacity loses the oldest frames, never the writer's time.
class CLiveFrames
{
public:
    static constexpr int kCapacity = 512;

    // Data thread: a new frame layout; forgets the frames held and starts a new generation.
    void Reset(int wordsPerFrame);
    // Data thread: stores one frame of `count` words; a count other than the layout's is ignored.
    void Push(std::int64_t index, const std::int32_t* words, int count);

    struct SCopy
    {
        int generation = 0;
        int wordsPerFrame = 0;
        std::int64_t first = 0; // block index of the first frame copied
        int frames = 0;
    };
    // Copies the frames with an index from `next` on (as many as are still held) into `samples`, frame
    // after frame. A caller of another generation gets every frame held.
    SCopy CopySince(int generation, std::int64_t next, std::vector<float>* samples) const;

private:
    mutable std::mutex m_lock;
    int m_generation = 0;
    int m_wordsPerFrame = 0;
    std::vector<float> m_ring;
    std::int64_t m_newest = -1; // index of the newest frame held
    int m_held = 0;
};
