#pragma once
// An owning COM reference: released on the thread that made it, when it goes out of scope.

#include <unknwn.h>

#include <utility>

namespace platform::win32 {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For the out parameter of a creating call; drops what was held.
    T** put() {
        reset();
        return &pointer_;
    }
    // Another reference to the same object (AddRef).
    ComPtr share() const {
        ComPtr copy;
        copy.pointer_ = pointer_;
        if (pointer_) pointer_->AddRef();
        return copy;
    }
    template <typename U>
    HRESULT query(ComPtr<U>& out) const {
        return pointer_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    }

private:
    T* pointer_ = nullptr;
};

}  // namespace platform::win32
