/*
 * Keeps non-owning pointers in two maps that must change together: from a name to its objects in
 * order of adding, and from an object to the name it was filed under. The second map lets Remove
 * find the right list even after the object's StyleName has changed.
 */
#include "styles/StylePool.h"

#include "ui/Controls.h"

#include <algorithm>

namespace tvx::styles {

StylePool& StylePool::Instance() {
  // Never destroyed: objects freed during static destruction still report to it.
  static StylePool* pool = new StylePool;
  return *pool;
}

void StylePool::Add(TTreeObject& object) {
  // Also makes a repeated Add move the object to the end of its list, and makes an object whose
  // name became empty leave the pool.
  Remove(object);
  const std::string& name = object.StyleName();
  if (name.empty()) return;
  byName_[name].push_back(&object);
  names_.emplace(&object, name);
}

void StylePool::Remove(const TTreeObject& object) {
  auto it = names_.find(&object);
  if (it == names_.end()) return;
  auto list = byName_.find(it->second);
  if (list != byName_.end()) {
    auto& v = list->second;
    v.erase(std::remove(v.begin(), v.end(), &object), v.end());
    if (v.empty()) byName_.erase(list);
  }
  names_.erase(it);
}

TTreeObject* StylePool::Find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  if (it == byName_.end() || it->second.empty()) return nullptr;
  return it->second.back();
}

bool StylePool::Contains(const TTreeObject& object) const {
  return names_.count(&object) != 0;
}

} // namespace tvx::styles
