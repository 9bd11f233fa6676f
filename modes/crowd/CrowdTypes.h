#pragma once
// Makes the type records of every behaviour and asset of the crowd mode, so
// that scene, template and level files can name them. The program calls it
// once at start-up, before any content is loaded (next to the framework's and
// the presentation's registration functions).
void RegisterCrowdTypes();
