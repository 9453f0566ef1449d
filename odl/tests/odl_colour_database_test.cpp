// The test colour database for the readers of EPS and DCS files, named for the whole program.
#include "../../imageio/tests/colour_database_environment.h"
