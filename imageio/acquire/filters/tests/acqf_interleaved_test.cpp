#include "acq_test_producer.h"
