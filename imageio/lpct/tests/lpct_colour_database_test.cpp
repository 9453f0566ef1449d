// The test colour database for the readers of EPS and DCS files, named for the whole program.
#include "../../tests/colour_database_environment.h"
