// A short array on the stack (a word's code points, their byte offsets, a few table rows) that spills to the heap
// for long texts. Its capacity is fixed when it is made; push_back past it is undefined.
//
//   morlisse::SmallBuffer<char32_t> cps(text.size());   // on the stack for up to 64 elements
//   cps.push_back(U'a');
#pragma once

#include <cstddef>
#include <vector>

namespace morlisse {

template <class T, std::size_t Inline = 64>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t capacity) {
        if (capacity > Inline) {
            heap_.resize(capacity);
            data_ = heap_.data();
        }
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;

    void push_back(T value) noexcept { data_[size_++] = value; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    T inline_[Inline];
    std::vector<T> heap_;
    T* data_ = inline_;
    std::size_t size_ = 0;
};

}  // namespace morlisse
