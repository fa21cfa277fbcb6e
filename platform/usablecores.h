#pragma once

// The cores this process may run on, which a container or taskset may make
// fewer than the machine has.
unsigned UsableCores();
