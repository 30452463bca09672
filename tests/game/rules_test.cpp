// Room rules called directly on the virtual PC.
#include <gtest/gtest.h>
