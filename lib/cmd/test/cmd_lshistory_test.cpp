// lshistory through tolvtool in a snapshot view.
#include "elem_view_fixture.h"
