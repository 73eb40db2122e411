// Process-wide service and data objects: created on first use, never destroyed, so
// detached workers may still reach them while the process exits.
#ifndef VANTO_COMMON_SINGLETON_H_
#define VANTO_COMMON_SINGLETON_H_

#include <atomic>
#include <mutex>

namespace vanto {

template <typename T>
class TSingleton {
 public:
  static T& Instance() {
    T* object = instance_.load(std::memory_order_acquire);
    if (object == nullptr) {
      std::lock_guard<std::mutex> lock(mutex_);
      object = instance_.load(std::memory_order_relaxed);
      if (object == nullptr) {
        object = new T();
        instance_.store(object, std::memory_order_release);
      }
    }
    return *object;
  }

  TSingleton() = delete;

 private:
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::mutex mutex_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_SINGLETON_H_
