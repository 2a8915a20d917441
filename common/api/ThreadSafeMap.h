#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Zelvor {

// An ordered map whose every operation runs under one mutex. References handed
// out by Get outlive the lock: the caller's own protocol must keep other
// threads from erasing or replacing that key while it uses one.
template <typename K, typename V, typename Compare = std::less<K>,
          typename Allocator = std::allocator<std::pair<const K, V>>>
class ThreadSafeMap
{
public:
    // Inserts the key or replaces its value; the old value is destroyed here.
    void Set(K key, V&& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        map_[std::move(key)] = std::move(value);
    }

    bool HasKey(const K& key) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.find(key) != map_.end();
    }

    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.empty();
    }

    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.size();
    }

    // Inserts a default value first when the key is missing.
    V& Get(const K& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_[key];
    }

    // A missing key is not an error.
    void Erase(const K& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        map_.erase(key);
    }

private:
    std::map<K, V, Compare, Allocator> map_;
    mutable std::mutex mutex_;
};

}  // namespace Zelvor
