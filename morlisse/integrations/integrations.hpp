// The browser projection and desktop integration in one place: the projection model, the transport contract with
// the laboratory transport, the Unix-socket bridge, the Linux native-host registration and the AppImage launcher.
// The loopback bridge and its descriptor (windows_projection.hpp, windows_projection_server.hpp) are included by
// their own names.
//
//   #include "morlisse/integrations/integrations.hpp"
//   morlisse::ProjectionManager manager;
#pragma once

#include "morlisse/integrations/chromium_install.hpp"
#include "morlisse/integrations/desktop_launcher.hpp"
#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"
#include "morlisse/integrations/unix_projection.hpp"
