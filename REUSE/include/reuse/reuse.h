// Everything of the C base libraries in one include.
#pragma once

#include "reuse/fdb.h"
#include "reuse/filepacker.h"
#include "reuse/rdb.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_list.h"
#include "reuse/reuse_misc.h"
#include "reuse/reuse_version.h"
#include "reuse/reuse_text.h"
#include "reuse/reuse_utf8.h"
