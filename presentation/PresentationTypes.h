#pragma once
// Makes the type records of the presentation's components and installs the
// forwarding of bus events to the call lists. Call once at start-up, before
// loading content.
void RegisterPresentationTypes();
