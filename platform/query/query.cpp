// SQL over workbooks on SQLite (to be written).
#include "platform/query/query.h"
