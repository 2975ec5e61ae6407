// Debug and check switches of the data model, set by the run-time options
// (/CHECK, /MDB, /REGION).
#pragma once

// Region lists check themselves after every edit (built in: on).
extern int MORVA_checkListFlag;
// Munge (edit step) debug messages (built in: off).
extern int MORVA_mungeDebug;
// Region pool and construction output (built in: off; above 1 also the
// constructors' lines).
extern int MORVA_regionFlag;
