// The framework-wide pool of named style objects. Every stored object with a StyleName joins it
// when it is read; it is left when the object is destroyed or renamed, and a style book takes
// the roots of a loaded collection out again so that those are found only through the book.
// Names are matched exactly; among objects of one name the one added last is found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tvx {
class TTreeObject;
}

namespace tvx::styles {

class StylePool {
public:
  static StylePool& Instance();

  // Adds `object` under its current StyleName (moving it if it was in under another name).
  void Add(TTreeObject& object);
  void Remove(const TTreeObject& object);
  // The object of exactly that name added last; nullptr when there is none.
  TTreeObject* Find(std::string_view name) const;
  bool Contains(const TTreeObject& object) const;
  size_t Count() const { return names_.size(); }

private:
  std::unordered_map<std::string, std::vector<TTreeObject*>> byName_;
  std::unordered_map<const TTreeObject*, std::string> names_;
};

} // namespace tvx::styles
