#pragma once
// Makes the type records of the framework's components and assets, so that
// content can name them. Call once at start-up, before loading content.
namespace Velta::Tech {
void RegisterFrameworkTypes();
}
