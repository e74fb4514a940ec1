// The one namespace table of the bindings (every service's table is the same).
#include "DeviceBinding.nsmap"
