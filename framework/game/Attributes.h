#pragma once
// Editor markers. They tell the inspector how to show a field and do nothing
// at run time; code may tag a field's declaration with them for readers.
namespace Velta::Tech {

// A field the inspector shows without letting the designer edit it.
struct DReadOnlyAttribute {};

}  // namespace Velta::Tech
