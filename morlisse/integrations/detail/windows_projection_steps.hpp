// The inner steps of the projection descriptor file, for the projection modules and the tests that write or check a
// descriptor directly; not part of the public interface.
//
//   _write_descriptor_atomic(path, ProjectionRuntimeDescriptor{.port = port, .pid = ::getpid()});
#pragma once

#include "morlisse/integrations/windows_projection.hpp"

namespace morlisse {

// Atomic replacement, synced to disk, parent folders created. The caller holds projection_descriptor_lock().
// Throws the operating-system error it meets; the target is then unchanged.
void _write_descriptor_atomic(const std::filesystem::path& path, const ProjectionRuntimeDescriptor& descriptor);
// The strict checks of a parsed descriptor; throws ProjectionDescriptorError with the first failing check.
ProjectionRuntimeDescriptor _validate_descriptor_payload(const Json& payload);

}  // namespace morlisse
