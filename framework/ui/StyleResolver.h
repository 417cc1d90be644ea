// The interface through which the UI layer asks for styles. The styles layer implements it and
// installs it with SetStyleResolver(); the UI never includes the styles layer.
#pragma once

#include <string>

namespace tvx {

class TTreeObject;
class TStyledControl;
class TCommonCustomForm;

class IStyleResolver {
public:
  virtual ~IStyleResolver() = default;
  // The style object a control is to copy for `lookup` (its StyleLookup, possibly empty), by the
  // framework's lookup chain; nullptr when none is found. The result is not copied: the caller
  // clones it.
  virtual TTreeObject* FindStyleResource(TStyledControl& control, const std::string& lookup) = 0;
  // Told when an object's StyleName is assigned while it is read, and when a named object goes.
  virtual void StyleNameAssigned(TTreeObject& object) = 0;
  virtual void StyleObjectDestroyed(TTreeObject& object) = 0;
};

void SetStyleResolver(IStyleResolver* resolver);
IStyleResolver* GetStyleResolver();

} // namespace tvx
