// Field mappings of the accounting tables, shared by the entry writer and the settings export.
#pragma once
#include "protocol_create/export_common.h"

extern const FieldSource kEntryItemsMap[10], kHronMap[7], kTopBillMap[4], kTopBillAnalMap[8], kPartidaMap[3],
    kAddFieldMap[5], kAnalLongMap[7], kAnalDoubleMap[7], kAnalStringMap[7];
// A TopBill record, then the whole account name as an extra column when it is not NULL.
void WriteTopBillRow(TableWriter& t, const pqxx::row& row, CRecordTable& uniTable, CRecord& uniRec);
