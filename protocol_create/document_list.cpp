/*
 * Builds and runs the statement that lists documents of many tables as one result, and reads its
 * rows back as document keys. A table of branches gives each source table its columns and filter
 * number; QueryProtocolDocuments joins the branches with UNION ALL and adds the period, user and
 * kind conditions to each. ListedDocument then relies on the column names which that union yields.
 */
#include "protocol_create/document_list.h"

#include "common/format.h"

pqxx::result QueryUsers(pqxx::transaction_base& tx) { return tx.exec("SELECT name,usercode FROM users ORDER BY name;"); }

namespace {
struct Branch {
    const char* select;
    const char* table;
    // The kind asked for, which can differ from the kind returned: unpaid invoices come back as
    // kind 21 but have filter 2, so asking for 2 lists paid and unpaid ones together.
    int filter;
    bool docDate;  // the period applies to dateofdoc
};
// A union takes its column names from its first SELECT, so the aliases in the first row name the
// whole result. The other rows match by position and must keep the same ten columns in the same
// order with compatible types.
const Branch kBranches[] = {
    {"date,number::text,itemsum AS isum,'' AS stockcode,'' AS tostockcode,users.name,1 AS kind,'' AS strcode,'' AS bankaccount,'' AS doctype", "items", 1, false},
    {"date,invoicenumber,total,stockcode,'',users.name,2 AS kind,'' AS strcode,'',''", "invoice", 2, false},
    {"date,invoicenumber,total,stockcode,'',users.name,21 AS kind,'' AS strcode,'',''", "unpaidinvoices", 2, false},
    {"date,purchasenumber,total,stockcode,'',users.name,3 AS kind,'' AS strcode,'',''", "purchase", 3, false},
    {"date,purchasenumber,total,stockcode,'',users.name,31 AS kind,'' AS strcode,'',''", "unpaidpurchases", 3, false},
    {"date,stocknumber,sum,stockcode,'',users.name,4 AS kind,'' AS strcode,'',''", "stockreceipt", 4, false},
    {"date,requestnumber,sum,stockcode,'',users.name,5 AS kind,'' AS strcode,'',''", "request", 5, false},
    {"date,protocolnumber,sum,fromstockcode,tostockcode,users.name,6 AS kind,'' AS strcode,'',''", "protocol", 6, false},
    {"date,querynumber,total,stockcode,'',users.name,7 AS kind,'' AS strcode,'',''", "query", 7, false},
    {"date,dayreportnumber,total,stockcode,'',users.name,8 AS kind,'' AS strcode,'',''", "dayreport", 8, false},
    {"dateofdoc,numofdoc,allleva,'','',users.name,9 AS kind,customercode AS strcode,'',coalesce(typeofdoc::text,'')", "incomedocleva", 9, true},
    {"dateofdoc,numofdoc,allleva,'','',users.name,10 AS kind,vendorcode AS strcode,'',coalesce(typeofdoc::text,'')", "outcomedocleva", 10, true},
    {"date,pkonumber,sum,'','',users.name,11 AS kind,'' AS strcode,'',''", "pkoleva", 11, false},
    {"date,rkonumber,sum,'','',users.name,12 AS kind,'' AS strcode,'',''", "rkoleva", 12, false},
    {"date,actnumber,total,stockcode,'',users.name,13 AS kind,'' AS strcode,'',''", "act", 13, false},
    {"dateofdoc,numofdoc,(valqty*rate) AS allleva,'','',users.name,14 AS kind,customercode AS strcode,coalesce(banknumber,''),coalesce(typeofdoc::text,'')", "incomedocval", 14, true},
    {"dateofdoc,numofdoc,(valqty*rate) AS allleva,'','',users.name,15 AS kind,vendorcode AS strcode,coalesce(banknumber,''),coalesce(typeofdoc::text,'')", "outcomedocval", 15, true},
    {"dateofdoc,numofdoc,(valqty*rate) AS allleva,'','',users.name,16 AS kind,'' AS strcode,coalesce(banknumber,''),coalesce(typeofdoc::text,'')", "otherincomesval", 16, true},
    {"dateofdoc,numofdoc,(valqty*rate) AS allleva,'','',users.name,17 AS kind,'' AS strcode,coalesce(banknumber,''),coalesce(typeofdoc::text,'')", "otheroutcomesval", 17, true},
};
}  // namespace

pqxx::result QueryProtocolDocuments(pqxx::transaction_base& tx, const char* from, const char* to, long userCode,
                                    long kind) {
    std::string dateClause, docDateClause;
    // Both ends are needed: if either is null or empty, the clauses stay empty and documents of
    // any date are listed.
    if (from && to && *from && *to) {
        // The bounds go between quotes that the format below already has, so only their inner text
        // is escaped.
        std::string f = QuotedInner(from), t = QuotedInner(to);
        // The period ends before the second after `to`: its last second holds every fraction.
        FormatString(dateClause, "AND date>='%s' AND date<'%s'::timestamp+interval '1 second'", f.c_str(), t.c_str());
        FormatString(docDateClause, "AND dateofdoc>='%s' AND dateofdoc<'%s'::timestamp+interval '1 second'", f.c_str(),
                     t.c_str());
    }
    std::string sql, branch;
    // An entry that names no document kind (NULL) is an own entry, as the old format has it (0).
    for (const Branch& b : kBranches) {
        if (!sql.empty()) sql += " UNION ALL ";
        // The arguments must follow the placeholders exactly. With kind 2 and userCode -1 the
        // invoice branches get "2 in (0,2)", which is true, the others are false, and "-1=-1" lets
        // every user through. The LEFT JOIN keeps a document whose user code has no row in users;
        // its name is then NULL.
        FormatString(branch,
                     "SELECT %s FROM %s LEFT JOIN users USING (usercode) WHERE %sCASE WHEN %ld in (0,%d) THEN TRUE ELSE "
                     "FALSE END AND CASE WHEN %ld=-1 THEN TRUE ELSE usercode=%ld END %s",
                     b.select, b.table, b.filter == 1 ? "coalesce(typeoflinkeddoc,0)=0 AND " : "", kind, b.filter, userCode,
                     userCode, b.docDate ? docDateClause.c_str() : dateClause.c_str());
        sql += branch;
    }
    // These are the output names set by the first branch. The order covers all the key columns,
    // not just the date, so documents with equal dates still come in a settled order.
    sql += " ORDER BY kind,date,number,stockcode,tostockcode,strcode,bankaccount,doctype;";
    return tx.exec(sql);
}

ProtocolDocument ListedDocument(const pqxx::row& row) {
    // NULL and an empty text become the same here. The kind is read without this guard because
    // each branch gives it as a constant.
    auto text = [&](const char* column) { return row[column].is_null() ? std::string() : row[column].as<std::string>(); };
    ProtocolDocument d;
    d.date = text("date");
    d.number = text("number");
    d.stockcode = text("stockcode");
    d.tostockcode = text("tostockcode");
    d.strcode = text("strcode");
    d.kind = row["kind"].as<DocumentKind>();
    d.bankaccount = text("bankaccount");
    d.doctype = text("doctype");
    return d;
}
