// A growable array of trivially copyable values for the big tables built at start-up (the spelling index, the
// word-frequency list). Large blocks are mapped directly and marked for transparent huge pages: filling tens of
// megabytes otherwise costs one page fault per 4 KiB, which dominates start-up on virtual machines. Small blocks
// come from malloc.
//
//   morlisse::LargeArray<std::uint32_t> ids;
//   ids.reserve(1 << 20);
//   ids.push_back(7);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morlisse {

template <typename T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T>, "LargeArray holds plain values only");

public:
    LargeArray() = default;
    ~LargeArray() { release(); }
    LargeArray(LargeArray&& other) noexcept { take(other); }
    LargeArray& operator=(LargeArray&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(std::size_t wanted) {
        if (wanted > capacity_) reallocate(wanted);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) reallocate(std::max<std::size_t>(16, capacity_ * 2));
        data_[size_++] = value;
    }
    template <typename It>
    void append(It first, It last) {
        const auto count = static_cast<std::size_t>(last - first);
        if (size_ + count > capacity_) reallocate(std::max(size_ + count, capacity_ * 2));
        std::copy(first, last, data_ + size_);
        size_ += count;
    }
    // New elements are value-initialised (zero).
    void resize(std::size_t n) {
        reserve(n);
        if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    // For a buffer filled through data() up to its capacity: the first n elements now count (n <= capacity()).
    void set_size(std::size_t n) { size_ = std::min(n, capacity_); }
    void assign(std::size_t n, const T& value) {
        size_ = 0;
        reserve(n);
        std::fill(data_, data_ + n, value);
        size_ = n;
    }
    void clear() { size_ = 0; }
    // Gives the memory back.
    void reset() {
        release();
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    static constexpr std::size_t MAP_THRESHOLD = std::size_t{1} << 20;

    void take(LargeArray& other) {
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
    }

    void reallocate(std::size_t wanted) {
        if (wanted > static_cast<std::size_t>(-1) / sizeof(T) / 2) throw std::bad_alloc();
        std::size_t bytes = wanted * sizeof(T);
        T* fresh = nullptr;
        std::size_t mapped = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= MAP_THRESHOLD) {
            bytes = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages it still works
            fresh = static_cast<T*>(p);
            mapped = bytes;
        }
#endif
        if (fresh == nullptr) {
            fresh = static_cast<T*>(std::malloc(bytes));
            if (fresh == nullptr) throw std::bad_alloc();
        }
        if (size_ > 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
        release();
        data_ = fresh;
        capacity_ = bytes / sizeof(T);
        mapped_bytes_ = mapped;
    }

    void release() {
        if (data_ == nullptr) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (mapped_bytes_ > 0) {
            ::munmap(data_, mapped_bytes_);
            return;
        }
#endif
        std::free(data_);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_bytes_ = 0;
};

}  // namespace morlisse
