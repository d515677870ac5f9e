#include "tools/vxdir/wp/wp_list.h"

#include <gtest/gtest.h>
