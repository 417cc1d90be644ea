// Start-up of the framework's class registry and style engine: every framework class that may
// appear by name in a stream is registered, and the style resolver is installed. Form classes
// register themselves from their units.
#pragma once

namespace tvx {

void RegisterAllClasses();

} // namespace tvx
