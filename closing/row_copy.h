// Moving rows from one database into another, table by table, and the two counted-string
// copies the closing uses for its codes.
#pragma once
#include <pqxx/pqxx>

#include <cstdint>

// Copies the rows of `table` that meet `condition` from source into target (into
// targetTable when given), by the source table's column list, as one COPY from the source into
// a COPY into the target. Values travel in COPY's text form, so each arrives exactly as stored. Table names are raw
// (quoted here); condition is SQL text whose values are already quoted. Failures propagate.
void CopyTableRows(pqxx::transaction_base& source, pqxx::transaction_base& target, const char* table,
                   const char* condition, const char* targetTable = nullptr);

// Whole counted string; dest needs room for the source's length plus one.
void CopyPStr(const unsigned char* source, unsigned char* dest);
// Characters start..start+count-1 (1-based) of source, stopping at its end; empty when start
// lies beyond it.
void CopyPStrPart(const unsigned char* source, int16_t start, int16_t count, unsigned char* dest);
