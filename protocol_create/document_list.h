// The two read-only statements of the create-protocol screen: its user filter and the
// documents of a period by kind and user.
#pragma once
#include "protocol_create/export_common.h"

// SELECT name,usercode FROM users ORDER BY name;
pqxx::result QueryUsers(pqxx::transaction_base& tx);
// Columns date, number, isum, stockcode, tostockcode, name, kind, strcode, bankaccount and
// doctype (the last two: a money document's bank account and document type, as text, where its
// key holds them; else empty); ordered by kind, date, number and the rest of the key. from/to: "%Y-%m-%d %H:%M:%S" texts, or null (or empty) for no period.
// userCode: -1 for every user. kind: 0 for every kind; kinds without documents give no rows.
pqxx::result QueryProtocolDocuments(pqxx::transaction_base& tx, const char* from, const char* to, long userCode,
                                    long kind);

// The document a row of QueryProtocolDocuments names, with its whole key.
ProtocolDocument ListedDocument(const pqxx::row& row);
