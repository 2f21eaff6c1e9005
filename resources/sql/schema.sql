-- Update also the /QWN/update.php
--
-- PostgreSQL database dump
--

SET client_encoding = 'UTF8';
-- SET standard_conforming_strings = off;
SET check_function_bodies = false;
SET client_min_messages = warning;
-- SET escape_string_warning = off;

--
-- Name: plpgsql; Type: PROCEDURAL LANGUAGE; Schema: -; Owner: postgres
--

-- CREATE PROCEDURAL LANGUAGE plpgsql;
-- ALTER PROCEDURAL LANGUAGE plpgsql OWNER TO postgres;

SET search_path = public, pg_catalog;

SET default_tablespace = '';

SET default_with_oids = false;

--
-- Name: act; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE act (
    date timestamp without time zone NOT NULL,
    actnumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    guiltymol integer,
    stransaction character varying(32),
    text character varying(32),
    sum numeric,
    vatsum numeric,
    total numeric,
    usercode integer
);


ALTER TABLE public.act OWNER TO tavik_admin;

--
-- Name: actitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE actitem (
    date timestamp without time zone,
    actnumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    price numeric,
    vat numeric,
    typeofstockitem integer DEFAULT 0
);


ALTER TABLE public.actitem OWNER TO tavik_admin;

--
-- Name: addfield; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE addfield (
    bill character varying(8) NOT NULL,
    fieldnumber integer NOT NULL,
    partida character varying(32) NOT NULL,
    additionfieldnumber integer NOT NULL,
    additionalfield character varying(100)
);


ALTER TABLE public.addfield OWNER TO tavik_admin;

--
-- Name: analyticdouble; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE analyticdouble (
    date timestamp without time zone NOT NULL,
    number numeric(10,0) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    doublefieldcontent numeric,
    typeofrow integer
);


ALTER TABLE public.analyticdouble OWNER TO tavik_admin;

--
-- Name: analyticlong; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE analyticlong (
    date timestamp without time zone NOT NULL,
    number numeric(10,0) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    longfieldcontent integer,
    typeofrow integer
);


ALTER TABLE public.analyticlong OWNER TO tavik_admin;

--
-- Name: analyticstring; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE analyticstring (
    date timestamp without time zone NOT NULL,
    number numeric(10,0) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    stringfieldcontent character varying(100),
    typeofrow integer
);


ALTER TABLE public.analyticstring OWNER TO tavik_admin;

--
-- Name: article; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE article (
    articlecode character varying(16) NOT NULL,
    name character varying,
    measure character varying(6),
    sellprice1 numeric,
    currencycode1 character varying(4),
    sellprice2 numeric,
    currencycode2 character varying(4),
    sellprice3 numeric,
    currencycode3 character varying(4),
    sellprice4 numeric,
    currencycode4 character varying(4),
    purchaseprice numeric,
    currencycodepurch character varying(4),
    minquantity numeric,
    groupcode character varying(16),
    articlebill character varying(8),
    typeofitem integer,
    vat numeric,
    additionalname character varying,
    additionalmeasure character varying(6),
    sellprice5 numeric DEFAULT 0,
    currencycode5 character varying(4) DEFAULT ''::character varying,
    sellprice6 numeric DEFAULT 0,
    currencycode6 character varying(4) DEFAULT ''::character varying,
    sellprice7 numeric DEFAULT 0,
    currencycode7 character varying(4) DEFAULT ''::character varying,
    sellprice8 numeric DEFAULT 0,
    currencycode8 character varying(4) DEFAULT ''::character varying,
    bdnevvhcon smallint DEFAULT 0,
    brand character varying,
    artnotice character varying DEFAULT ''::character varying,
    measurenum1 numeric,
    measurenum2 numeric,
    barcode character varying DEFAULT ''::character varying,
    first_date timestamp without time zone,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    badeactivated smallint DEFAULT (0)::smallint,
    artreserved character varying DEFAULT ''::character varying
);


ALTER TABLE public.article OWNER TO tavik_admin;

--
-- Table article_conform (written by hand)
--

CREATE TABLE article_conform (
    vendorcode character varying(12) NOT NULL,
    articlecode character varying(16) NOT NULL,
    v_perbox smallint,
    my_perbox smallint,
    v_articlecode character varying,
    v_name character varying,
    vadd_str character varying,
    CONSTRAINT article_conform_pkey PRIMARY KEY (vendorcode, articlecode)
) WITHOUT OIDS;

ALTER TABLE public.article_conform OWNER TO tavik_admin;
GRANT ALL ON TABLE article_conform TO tavik_admin;
GRANT SELECT ON TABLE article_conform TO "Select";
GRANT ALL ON TABLE article_conform TO "Clients";

--
-- Name: articlebills; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE articlebills (
    articlecode character varying(16) NOT NULL,
    salesbill character varying(8),
    bill2 character varying(8),
    bill3 character varying(8),
    bill4 character varying(8),
    buff character varying(6),
    typeofstockitem integer
);


ALTER TABLE public.articlebills OWNER TO tavik_admin;

--
-- Name: articlefp; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE articlefp (
    articlecode character varying(16),
    fixedprice numeric
);


ALTER TABLE public.articlefp OWNER TO tavik_admin;

--
-- Name: articlestock; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE articlestock (
    articlecode character varying(16) NOT NULL,
    stockcode character varying(12) NOT NULL,
    stockbill character varying(8),
    quantity numeric,
    totalsum numeric,
    stockplace character varying(16)
);


ALTER TABLE public.articlestock OWNER TO tavik_admin;

--
-- Name: balancebills; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE balancebills (
    typeofcode integer,
    code character varying(12),
    typeofbill integer,
    bill character varying(8)
);


ALTER TABLE public.balancebills OWNER TO tavik_admin;

--
-- Name: balancename; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE balancename (
    typeofcode integer,
    code character varying(12),
    name character varying(252)
);


ALTER TABLE public.balancename OWNER TO tavik_admin;

--
-- Name: beginnumbers; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE beginnumbers (
    ikey integer,
    begininvoicenum character varying(12),
    autonuminvoices integer,
    beginstockrcptnum character varying(12),
    autonumstockrcpts integer,
    beginrequestnum character varying(12),
    autonumrequests integer,
    beginprotocolnum character varying(12),
    autonumprotocols integer,
    beginquerynum character varying(12),
    autonumqueries integer,
    begindayreportnum character varying(12),
    autonumdayreports integer,
    beginpkoleva character varying(12),
    autonumpkoleva integer,
    beginpkovaluta character varying(12),
    autonumpkovaluta integer,
    beginrkovleva character varying(12),
    autonumrkoleva integer,
    beginrkovaluta character varying(12),
    autonumrkovaluta integer,
    methodvaluta integer,
    beginactnum character varying(12),
    autonumacts integer,
    buffer1 character varying(84),
    buffer2 character varying(250),
    buffer3 character varying(250),
    buffer4 character varying(250)
);


ALTER TABLE public.beginnumbers OWNER TO tavik_admin;

--
-- Name: beginsaldobankval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE beginsaldobankval (
    banknumber character varying(36),
    valqty numeric,
    finalrate numeric
);


ALTER TABLE public.beginsaldobankval OWNER TO tavik_admin;

--
-- Name: beginsaldocashval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE beginsaldocashval (
    codevaluta character varying(4),
    valqty numeric,
    currencycource numeric
);


ALTER TABLE public.beginsaldocashval OWNER TO tavik_admin;

--
-- Name: begintransnumber; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE begintransnumber (
    ikey integer,
    begintransactnum integer,
    autonumtransactions integer
);


ALTER TABLE public.begintransnumber OWNER TO tavik_admin;

--
-- Name: cashiers; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE cashiers (
    usercode integer,
    accountbill character varying(8)
);


ALTER TABLE public.cashiers OWNER TO tavik_admin;

--
-- Name: comercialbankrate; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE comercialbankrate (
    currencydate timestamp without time zone,
    banknumber character varying(36),
    codevaluta character varying(4),
    buingrate numeric,
    sellingrate numeric
);


ALTER TABLE public.comercialbankrate OWNER TO tavik_admin;

--
-- Name: company; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE company (
    ikey integer,
    companyname character varying(32),
    address character varying(52),
    phone_fax_telex character varying(52),
    city character varying(22),
    postecode character varying(16),
    bank character varying(32),
    bankcode character varying(22),
    banknumber character varying(26),
    bulstatcode character varying(26),
    taxnumber character varying(26),
    accntname character varying(32),
    managername character varying(32),
    managertitle character varying(32),
    vatbill character varying(32),
    buffer1 character varying(218),
    buffer2 character varying(250),
    buffer3 character varying(250),
    buffer4 character varying(250),
    buffer5 character varying(250)
);


ALTER TABLE public.company OWNER TO tavik_admin;

--
-- Name: customer; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE customer (
    customercode character varying(12) NOT NULL,
    name character varying(32),
    address character varying(52),
    city character varying(22),
    postecode character varying(16),
    phone_fax_telex character varying(52),
    bank character varying(32),
    bankcode character varying(22),
    banknum character varying(26),
    taxcode character varying(26),
    bulstatcode character varying(26),
    tax numeric,
    discount numeric,
    creditlimit numeric,
    groupcode character varying(16),
    bill character varying(8),
    paymethod integer,
    pricelevel integer,
    first_date timestamp without time zone,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    bcdeactivated smallint DEFAULT (0)::smallint,
    custreserved character varying DEFAULT ''::character varying
);


ALTER TABLE public.customer OWNER TO tavik_admin;

--
-- Name: customeradditionalinfo; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE customeradditionalinfo (
    customercode character varying(12),
    vatbill character varying(32),
    buf1 character varying(32),
    buf2 character varying(32),
    buf3 character varying(32),
    buflong integer,
    bufdate timestamp without time zone,
    bufdouble numeric
);


ALTER TABLE public.customeradditionalinfo OWNER TO tavik_admin;

--
-- Name: customermol; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE customermol (
    customercode character varying(12) NOT NULL,
    storemanagername character varying(32)
);


ALTER TABLE public.customermol OWNER TO tavik_admin;

--
-- Name: dayreport; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE dayreport (
    date timestamp without time zone NOT NULL,
    dayreportnumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    typeofdayreport integer,
    stransaction character varying(32),
    sum numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    usercode integer,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric,
    tax numeric DEFAULT (20)::numeric
);


ALTER TABLE public.dayreport OWNER TO tavik_admin;

--
-- Name: dayreportitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE dayreportitem (
    date timestamp without time zone,
    dayreportnumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    saleprice numeric,
    vat numeric,
    typeofstockitem integer DEFAULT 0,
    querydate timestamp without time zone,
    querynumber character varying(12),
    querystockcode character varying(12)
);


ALTER TABLE public.dayreportitem OWNER TO tavik_admin;

--
-- Name: dayreportserviceitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE dayreportserviceitem (
    date timestamp without time zone,
    dayreportnumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    name character varying,
    measure character varying(6),
    quantity numeric,
    saleprice numeric,
    vat numeric,
    querydate timestamp without time zone,
    querynumber character varying(12),
    querystockcode character varying(12)
);


ALTER TABLE public.dayreportserviceitem OWNER TO tavik_admin;

--
-- Name: enableusercmd; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE enableusercmd (
    usercode integer,
    enablecmd integer
);


ALTER TABLE public.enableusercmd OWNER TO tavik_admin;

--
-- Name: finisharticles; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finisharticles (
    datefinishing timestamp without time zone NOT NULL,
    finishnumber character varying(12) NOT NULL,
    articlecode character varying(16) NOT NULL,
    outcomequantity numeric,
    saldoquantity numeric,
    saldosum numeric,
    price numeric
);


ALTER TABLE public.finisharticles OWNER TO tavik_admin;

--
-- Name: finishbankcurrency; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finishbankcurrency (
    date timestamp without time zone,
    number character varying(12),
    banknumber character varying(36),
    sum1 numeric,
    sum2 numeric,
    sum3 numeric
);


ALTER TABLE public.finishbankcurrency OWNER TO tavik_admin;

--
-- Name: finishcurrency; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finishcurrency (
    date timestamp without time zone,
    number character varying(12),
    incometransaction character varying(32),
    outcometransaction character varying(32),
    transaction1 character varying(32),
    transaction2 character varying(32),
    transaction3 character varying(32)
);


ALTER TABLE public.finishcurrency OWNER TO tavik_admin;

--
-- Name: finishstock; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finishstock (
    datefinishing timestamp without time zone NOT NULL,
    finishnumber character varying(12) NOT NULL,
    invoicetransact character varying(32),
    requesttransact character varying(32),
    dayreporttransact character varying(32),
    transaction4 character varying(32),
    transaction5 character varying(32),
    transaction6 character varying(32),
    transaction7 character varying(32),
    transaction8 character varying(32),
    transaction9 character varying(32),
    transaction10 character varying(32),
    CONSTRAINT finishstock_pk PRIMARY KEY (datefinishing, finishnumber)
);


ALTER TABLE public.finishstock OWNER TO tavik_admin;

--
-- Name: finishstockarts; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finishstockarts (
    datefinishing timestamp without time zone NOT NULL,
    finishnumber character varying(12) NOT NULL,
    articlecode character varying(16) NOT NULL,
    stockcode character varying(12) NOT NULL,
    purchquantity numeric,
    soldquantity numeric,
    prot_toqty numeric,
    prot_fromqty numeric,
    saldosum numeric,
    price numeric,
    typeofstockitem integer DEFAULT 0 NOT NULL,
    prot_tosaldo numeric DEFAULT 0,
    prot_fromsaldo numeric DEFAULT 0
);


ALTER TABLE public.finishstockarts OWNER TO tavik_admin;

--
-- Name: finishstockbill; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE finishstockbill (
    datefinishing timestamp without time zone NOT NULL,
    finishnumber character varying(12) NOT NULL,
    bill character varying(8) NOT NULL,
    invoicesum numeric,
    requestsum numeric,
    dayreportsum numeric,
    invoiceproductionsum numeric,
    requestproductionsum numeric,
    dayreportproductionsum numeric,
    actsum numeric,
    actproductionsum numeric,
    buffsum9 numeric,
    buffsum10 numeric
);


ALTER TABLE public.finishstockbill OWNER TO tavik_admin;

--
-- Name: fixingrate; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE fixingrate (
    datecurrencyrate timestamp without time zone,
    codevaluta character varying(4),
    currentrate numeric
);


ALTER TABLE public.fixingrate OWNER TO tavik_admin;

--
-- Name: groupofbills; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE groupofbills (
    icolumn integer,
    isection integer,
    igroup integer,
    subgroup character varying(4),
    rownum integer,
    bill character varying(8),
    sign integer,
    ishare integer,
    relationbill character varying(8),
    condition integer
);


ALTER TABLE public.groupofbills OWNER TO tavik_admin;

--
-- Name: grouptransact; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE grouptransact (
    transactname character varying(32) NOT NULL,
    transactnum integer NOT NULL,
    folder character varying(6),
    text character varying(32),
    bcopytext smallint,
    trkind integer
);


ALTER TABLE public.grouptransact OWNER TO tavik_admin;

--
-- Name: hron; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE hron (
    date timestamp without time zone NOT NULL,
    number numeric(10,0) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer,
    typeofrow integer,
    sum numeric,
    partname character varying(32) NOT NULL
);


ALTER TABLE public.hron OWNER TO tavik_admin;

--
-- Name: incomedocleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE incomedocleva (
    customercode character varying(12) NOT NULL,
    dateofdoc timestamp without time zone NOT NULL,
    stransaction character varying(32),
    numofdoc character varying(12) NOT NULL,
    typeofdoc integer NOT NULL,
    allleva numeric,
    statusbord integer,
    usercode integer
);


ALTER TABLE public.incomedocleva OWNER TO tavik_admin;

--
-- Name: incomedocval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE incomedocval (
    customercode character varying(12),
    dateofdoc timestamp without time zone,
    incometransaction character varying(32),
    codevaluta character varying(4),
    numofdoc character varying(12),
    typeofdoc integer,
    valqty numeric,
    rate numeric,
    statusbord integer,
    usercode integer,
    banknumber character varying(36),
    outcometransaction character varying(32)
);


ALTER TABLE public.incomedocval OWNER TO tavik_admin;

--
-- Name: invoice; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE invoice (
    date timestamp without time zone NOT NULL,
    invoicenumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    customercode character varying(12),
    discount numeric,
    tax numeric,
    stransaction character varying(32),
    paymethod integer,
    typeofinvoice integer,
    text character varying(32),
    sum numeric,
    shiping numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    unlockfields integer,
    gentypeofinvoice integer,
    dateofinvoice timestamp without time zone,
    currencycourse numeric,
    currencycode character varying(4),
    currencytotal numeric,
    statusinv integer,
    usercode integer,
    todate timestamp without time zone,
    toinvoicenumber character varying(12),
    dealplace character varying(32),
    mol character varying(32),
    dateofevent timestamp without time zone,
    osnovanie character varying(38) DEFAULT ''::character varying,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric,
    ipaydays numeric,
    addtype smallint DEFAULT (0)::smallint,
    col8type character varying(4),
    subgentype character varying(4),
    paymentdate timestamp without time zone,
    paymentnumber character varying,
    vatdate timestamp without time zone,
    currencysum numeric,
    currencyshiping numeric
);


ALTER TABLE public.invoice OWNER TO tavik_admin;

--
-- Name: invoicefp; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE invoicefp (
    date timestamp without time zone,
    invoicenumber character varying(12),
    fixedprice numeric
);


ALTER TABLE public.invoicefp OWNER TO tavik_admin;

--
-- Name: invoiceitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE invoiceitem (
    date timestamp without time zone,
    invoicenumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    saleprice numeric,
    vat numeric,
    nettosaleprice numeric,
    nodiscount boolean DEFAULT false,
    typeofstockitem integer DEFAULT 0,
    discountrow numeric
);


ALTER TABLE public.invoiceitem OWNER TO tavik_admin;

--
-- Name: invoiceitemfp; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE invoiceitemfp (
    date timestamp without time zone,
    invoicenumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    fixedprice numeric
);


ALTER TABLE public.invoiceitemfp OWNER TO tavik_admin;

--
-- Name: invoiceserviceitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE invoiceserviceitem (
    date timestamp without time zone,
    invoicenumber character varying(12),
    articlecode character varying(16),
    rownumber integer,
    name character varying,
    measure character varying(6),
    quantity numeric,
    saleprice numeric,
    vat numeric,
    nettosaleprice numeric,
    nodiscount boolean DEFAULT false,
    discountrow numeric
);


ALTER TABLE public.invoiceserviceitem OWNER TO tavik_admin;

--
-- Name: items; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE items (
    date timestamp without time zone NOT NULL,
    number numeric(10,0) NOT NULL,
    folder character varying(6),
    archnumber integer,
    typeoflinkeddoc integer,
    dateoflinkeddoc timestamp without time zone,
    numoflinkeddoc character varying(12),
    text character varying(32),
    itemsum numeric,
    usercode integer
);


ALTER TABLE public.items OWNER TO tavik_admin;

--
-- Name: macros; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE macros (
    macros character varying(8) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer,
    typeofrow integer,
    sum numeric,
    partname character varying(32) NOT NULL
);


ALTER TABLE public.macros OWNER TO tavik_admin;

--
-- Name: macrosanalyticdouble; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE macrosanalyticdouble (
    macros character varying(8) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    doublefieldcontent numeric,
    typeofrow integer
);


ALTER TABLE public.macrosanalyticdouble OWNER TO tavik_admin;

--
-- Name: macrosanalyticlong; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE macrosanalyticlong (
    macros character varying(8) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    longfieldcontent integer,
    typeofrow integer
);


ALTER TABLE public.macrosanalyticlong OWNER TO tavik_admin;

--
-- Name: macrosanalyticstring; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE macrosanalyticstring (
    macros character varying(8) NOT NULL,
    bill character varying(8) NOT NULL,
    rownumber integer NOT NULL,
    fieldnumber integer NOT NULL,
    stringfieldcontent character varying(100),
    typeofrow integer
);


ALTER TABLE public.macrosanalyticstring OWNER TO tavik_admin;

--
-- Name: menus; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE menus (
    id integer DEFAULT 0 NOT NULL,
    filename character varying(64),
    queryid character varying(64),
    name character varying,
    submenu integer
);


ALTER TABLE public.menus OWNER TO tavik_admin;

--
-- Name: nomenklcurrency; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE nomenklcurrency (
    codevaluta character varying(4),
    name character varying(22),
    bndeactivated smallint DEFAULT (0)::smallint,
    currencyreserved character varying DEFAULT ''::character varying
);


ALTER TABLE public.nomenklcurrency OWNER TO tavik_admin;

--
-- Name: options; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE options (
    ikey integer,
    noround integer,
    roundsigns integer,
    defaultvat numeric,
    reserved character varying(256),
    limitmin numeric DEFAULT 20,
    anum integer DEFAULT 0,
    apath character varying DEFAULT ''::character varying,
    apwd character varying DEFAULT ''::character varying,
    reserved2 character varying DEFAULT ''::character varying,
    invnotice character varying DEFAULT ''::character varying,
    measure1 character varying DEFAULT ''::character varying,
    measure2 character varying DEFAULT ''::character varying,
    db_ver integer DEFAULT 0,
    db_sync timestamp without time zone
);


ALTER TABLE public.options OWNER TO tavik_admin;

--
-- Name: otherincomesval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE otherincomesval (
    dateofdoc timestamp without time zone,
    numofdoc character varying(12),
    banknumber character varying(36),
    codevaluta character varying(4),
    typeofdoc integer,
    valqty numeric,
    rate numeric,
    incometransaction character varying(32),
    outcometransaction character varying(32),
    usercode integer
);


ALTER TABLE public.otherincomesval OWNER TO tavik_admin;

--
-- Name: otheroutcomesval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE otheroutcomesval (
    dateofdoc timestamp without time zone,
    numofdoc character varying(12),
    banknumber character varying(36),
    codevaluta character varying(4),
    typeofdoc integer,
    valqty numeric,
    rate numeric,
    incometransaction character varying(32),
    outcometransaction character varying(32),
    usercode integer
);


ALTER TABLE public.otheroutcomesval OWNER TO tavik_admin;

--
-- Name: outcomedocleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE outcomedocleva (
    vendorcode character varying(12) NOT NULL,
    dateofdoc timestamp without time zone NOT NULL,
    stransaction character varying(32),
    numofdoc character varying(12) NOT NULL,
    typeofdoc integer NOT NULL,
    allleva numeric,
    statusbord integer,
    usercode integer
);


ALTER TABLE public.outcomedocleva OWNER TO tavik_admin;

--
-- Name: outcomedocval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE outcomedocval (
    vendorcode character varying(12),
    dateofdoc timestamp without time zone,
    incometransaction character varying(32),
    codevaluta character varying(4),
    numofdoc character varying(12),
    typeofdoc integer,
    valqty numeric,
    rate numeric,
    statusbord integer,
    usercode integer,
    banknumber character varying(36),
    outcometransaction character varying(32)
);


ALTER TABLE public.outcomedocval OWNER TO tavik_admin;

--
-- Name: paidinvleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE paidinvleva (
    customercode character varying(12) NOT NULL,
    datebankbord timestamp without time zone NOT NULL,
    numbankbord character varying(12) NOT NULL,
    date timestamp without time zone NOT NULL,
    invoicenumber character varying(12) NOT NULL,
    sumalloclv numeric,
    usercode integer,
    distdate timestamp without time zone
);


ALTER TABLE public.paidinvleva OWNER TO tavik_admin;

--
-- Name: paidinvval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE paidinvval (
    customercode character varying(12),
    datebankbord timestamp without time zone,
    numbankbord character varying(12),
    date timestamp without time zone,
    invoicenumber character varying(12),
    sumallocval numeric,
    sumalloclv numeric,
    usercode integer,
    distdate timestamp without time zone
);


ALTER TABLE public.paidinvval OWNER TO tavik_admin;

--
-- Name: paidpurchleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE paidpurchleva (
    vendorcode character varying(12) NOT NULL,
    datepaidorder timestamp without time zone NOT NULL,
    numpaidorder character varying(12) NOT NULL,
    date timestamp without time zone NOT NULL,
    purchasenumber character varying(12) NOT NULL,
    sumalloclv numeric,
    usercode integer,
    distdate timestamp without time zone
);


ALTER TABLE public.paidpurchleva OWNER TO tavik_admin;

--
-- Name: paidpurchval; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE paidpurchval (
    vendorcode character varying(12),
    datebankbord timestamp without time zone,
    numbankbord character varying(12),
    date timestamp without time zone,
    purchasenumber character varying(12),
    sumallocval numeric,
    sumalloclv numeric,
    usercode integer,
    distdate timestamp without time zone
);


ALTER TABLE public.paidpurchval OWNER TO tavik_admin;

--
-- Name: partida; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE partida (
    bill character varying(8) NOT NULL,
    fieldnumber integer NOT NULL,
    partida character varying(32) NOT NULL
);


ALTER TABLE public.partida OWNER TO tavik_admin;

--
-- Name: periods; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE periods (
    ikey integer,
    beginyearperiod timestamp without time zone,
    endyearperiod timestamp without time zone,
    beginperiod1 timestamp without time zone,
    endperiod1 timestamp without time zone,
    beginperiod2 timestamp without time zone,
    endperiod2 timestamp without time zone,
    beginperiod3 timestamp without time zone,
    endperiod3 timestamp without time zone,
    beginperiod4 timestamp without time zone,
    endperiod4 timestamp without time zone,
    beginperiod5 timestamp without time zone,
    endperiod5 timestamp without time zone,
    beginperiod6 timestamp without time zone,
    endperiod6 timestamp without time zone,
    beginperiod7 timestamp without time zone,
    endperiod7 timestamp without time zone,
    beginperiod8 timestamp without time zone,
    endperiod8 timestamp without time zone,
    beginperiod9 timestamp without time zone,
    endperiod9 timestamp without time zone,
    beginperiod10 timestamp without time zone,
    endperiod10 timestamp without time zone,
    beginperiod11 timestamp without time zone,
    endperiod11 timestamp without time zone,
    beginperiod12 timestamp without time zone,
    endperiod12 timestamp without time zone,
    beginperiod13 timestamp without time zone,
    endperiod13 timestamp without time zone
);


ALTER TABLE public.periods OWNER TO tavik_admin;

--
-- Name: pkoleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE pkoleva (
    pkonumber character varying(12) NOT NULL,
    date timestamp without time zone NOT NULL,
    reciever character varying(32),
    whatfor character varying(32),
    sum numeric,
    usercode integer,
    stransaction character varying(32)
);


ALTER TABLE public.pkoleva OWNER TO tavik_admin;

--
-- Name: pkolevabanknotes; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE pkolevabanknotes (
    pkonumber character varying(12),
    date timestamp without time zone,
    banknote numeric,
    quantity numeric,
    usercode integer
);


ALTER TABLE public.pkolevabanknotes OWNER TO tavik_admin;

--
-- Name: pkovaluta; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE pkovaluta (
    date timestamp without time zone,
    number character varying(12),
    reciever character varying(32),
    whatfor character varying(32),
    sum numeric,
    usercode integer,
    stransaction character varying(32),
    codevaluta character varying(4),
    currencysum numeric,
    currencycource numeric
);


ALTER TABLE public.pkovaluta OWNER TO tavik_admin;

--
-- Name: protocol; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE protocol (
    date timestamp without time zone NOT NULL,
    protocolnumber character varying(12) NOT NULL,
    fromstockcode character varying(12) NOT NULL,
    tostockcode character varying(12) NOT NULL,
    stransaction character varying(32),
    text character varying(32),
    sum numeric,
    usercode integer
);


ALTER TABLE public.protocol OWNER TO tavik_admin;

--
-- Name: protocolitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE protocolitem (
    date timestamp without time zone,
    protocolnumber character varying(12),
    articlecode character varying(16),
    fromstockcode character varying(12),
    tostockcode character varying(12),
    rownumber integer,
    quantity numeric,
    price numeric,
    typeofstockitem integer DEFAULT 0
);


ALTER TABLE public.protocolitem OWNER TO tavik_admin;

--
-- Name: purchase; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE purchase (
    date timestamp without time zone NOT NULL,
    purchasenumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    vendorcode character varying(12),
    discount numeric,
    tax numeric,
    stransaction character varying(32),
    paymethod integer,
    typeofpurchase integer,
    text character varying(32),
    sum numeric,
    totalotherexpenses numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    unlockfields integer,
    gentypeofinvoice integer,
    dateofpurchase timestamp without time zone,
    currencycourse numeric,
    currencycode character varying(4),
    currencytotal numeric,
    statuspurch integer,
    usercode integer,
    todate timestamp without time zone,
    topurchasenumber character varying(12),
    shipping numeric,
    distributeshipping integer,
    expenses numeric,
    distributeexpenses integer,
    duty numeric,
    distributeduty integer,
    shippingcurrencycode character varying(4),
    expensescurrencycode character varying(4),
    impnatcurrencydiff numeric,
    dealplace character varying(32),
    mol character varying(32),
    dateofevent timestamp without time zone,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric,
    ppaydays numeric,
    col8type character varying(4),
    subgentype character varying(4),
    paymentdate timestamp without time zone,
    paymentnumber character varying,
    vatdate timestamp without time zone,
    isakcizindo integer DEFAULT 1,
    currencytotal_new numeric,
    purchnumvat character varying
);


ALTER TABLE public.purchase OWNER TO tavik_admin;

--
-- Name: purchasefp; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE purchasefp (
    date timestamp without time zone,
    purchasenumber character varying(12),
    fixedprice numeric
);


ALTER TABLE public.purchasefp OWNER TO tavik_admin;

--
-- Name: purchaseitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE purchaseitem (
    date timestamp without time zone,
    purchasenumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    purchaseprice numeric,
    vat numeric,
    nettopurchaseprice numeric,
    nodiscount boolean DEFAULT false,
    typeofstockitem integer DEFAULT 0,
    discountrow numeric
);


ALTER TABLE public.purchaseitem OWNER TO tavik_admin;

--
-- Name: purchaseitemfp; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE purchaseitemfp (
    date timestamp without time zone,
    purchasenumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    fixedprice numeric
);


ALTER TABLE public.purchaseitemfp OWNER TO tavik_admin;

--
-- Name: purchaseserviceitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE purchaseserviceitem (
    date timestamp without time zone,
    purchasenumber character varying(12),
    articlecode character varying(16),
    rownumber integer,
    name character varying,
    measure character varying(6),
    quantity numeric,
    purchaseprice numeric,
    vat numeric,
    nodiscount boolean DEFAULT false,
    nettopurchaseprice numeric,
    discountrow numeric
);


ALTER TABLE public.purchaseserviceitem OWNER TO tavik_admin;

--
-- Name: query; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE query (
    date timestamp without time zone NOT NULL,
    querynumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    customercode character varying(12),
    discount numeric,
    tax numeric,
    text character varying(32),
    sum numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    currencycourse numeric,
    currencycode character varying(4),
    usercode integer,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric
);


ALTER TABLE public.query OWNER TO tavik_admin;

--
-- Name: queryitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE queryitem (
    date timestamp without time zone,
    querynumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    orderquantity numeric,
    saleprice numeric,
    vat numeric,
    quantity numeric,
    nettosaleprice numeric,
    nodiscount boolean DEFAULT false,
    typeofstockitem integer DEFAULT 0,
    discountrow numeric,
    hist_qty character varying,
    qrowtxt character varying
);


ALTER TABLE public.queryitem OWNER TO tavik_admin;

--
-- Name: queryserviceitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE queryserviceitem (
    date timestamp without time zone,
    querynumber character varying(12),
    articlecode character varying(16),
    rownumber integer,
    name character varying,
    measure character varying(6),
    orderquantity numeric,
    saleprice numeric,
    vat numeric,
    quantity numeric,
    nettosaleprice numeric,
    nodiscount boolean DEFAULT false,
    discountrow numeric
);


ALTER TABLE public.queryserviceitem OWNER TO tavik_admin;

--
-- Name: request; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE request (
    date timestamp without time zone NOT NULL,
    requestnumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    ordernumber character varying(12),
    stransaction character varying(32),
    text character varying(32),
    sum numeric,
    reciever character varying(32),
    usercode integer
);


ALTER TABLE public.request OWNER TO tavik_admin;

--
-- Name: requestitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE requestitem (
    date timestamp without time zone,
    requestnumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    price numeric,
    typeofstockitem integer DEFAULT 0
);


ALTER TABLE public.requestitem OWNER TO tavik_admin;

--
-- Name: rkoleva; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE rkoleva (
    rkonumber character varying(12) NOT NULL,
    date timestamp without time zone NOT NULL,
    reciever character varying(32),
    whatfor character varying(32),
    sum numeric,
    address character varying(42),
    issuenumber numeric(10,0),
    issuedate timestamp without time zone,
    passser character varying(3),
    passdate timestamp without time zone,
    passnumber numeric(10,0),
    passfrom character varying(22),
    usercode integer,
    stransaction character varying(32)
);


ALTER TABLE public.rkoleva OWNER TO tavik_admin;

--
-- Name: rkolevabanknotes; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE rkolevabanknotes (
    rkonumber character varying(12),
    date timestamp without time zone,
    banknote numeric,
    quantity numeric,
    usercode integer
);


ALTER TABLE public.rkolevabanknotes OWNER TO tavik_admin;

--
-- Name: rkovaluta; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE rkovaluta (
    date timestamp without time zone,
    number character varying(12),
    reciever character varying(32),
    passser character varying(4),
    passnumber character varying(22),
    passfrom character varying(22),
    passdate timestamp without time zone,
    issuenumber character varying(12),
    issuedate timestamp without time zone,
    commandnumber character varying(12),
    sumlv numeric,
    usercode integer,
    stransaction character varying(32),
    codevaluta character varying(4),
    sumval numeric,
    rate numeric
);


ALTER TABLE public.rkovaluta OWNER TO tavik_admin;

--
-- Name: section; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE section (
    icolumn integer,
    isection integer,
    igroup integer,
    subgroup character varying(4),
    name character varying(64),
    ishare integer
);


ALTER TABLE public.section OWNER TO tavik_admin;

--
-- Name: stockinfo; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE stockinfo (
    stockcode character varying(12) NOT NULL,
    name character varying(32),
    mol character varying(32),
    dealplace character varying(32),
    bsdeactivated smallint DEFAULT (0)::smallint,
    stockreserved character varying DEFAULT ''::character varying
);


ALTER TABLE public.stockinfo OWNER TO tavik_admin;

--
-- Name: stockitem; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE stockitem (
    date timestamp without time zone,
    stocknumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    quantity numeric,
    price numeric,
    typeofstockitem integer DEFAULT 0,
    nodiscount boolean DEFAULT false,
    discountrow numeric
);


ALTER TABLE public.stockitem OWNER TO tavik_admin;

--
-- Name: stockreceipt; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE stockreceipt (
    date timestamp without time zone NOT NULL,
    stocknumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    vendorcode character varying(12),
    stransaction character varying(32),
    text character varying(32),
    sum numeric,
    usercode integer,
    discount numeric
);


ALTER TABLE public.stockreceipt OWNER TO tavik_admin;

--
-- Name: topbill; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE topbill (
    bill character varying(8) NOT NULL,
    name character varying,
    isanalytic integer,
    placeinbalance integer
);


ALTER TABLE public.topbill OWNER TO tavik_admin;

--
-- Name: topbillanalytic; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE topbillanalytic (
    bill character varying(8) NOT NULL,
    fieldnumber integer NOT NULL,
    fieldname character varying(16),
    fielddisplaynumber integer,
    additionfieldto integer,
    typeoffield integer,
    gentypeoffield integer,
    fieldlen integer
);


ALTER TABLE public.topbillanalytic OWNER TO tavik_admin;

--
-- Name: transact; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE transact (
    transactname character varying(32) NOT NULL,
    transactnum integer NOT NULL,
    rownum integer,
    bill character varying(8) NOT NULL,
    billcmd integer NOT NULL,
    debitcmd integer,
    kreditcmd integer
);


ALTER TABLE public.transact OWNER TO tavik_admin;

--
-- Name: unpaidinvoices; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE unpaidinvoices (
    date timestamp without time zone NOT NULL,
    invoicenumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    customercode character varying(12),
    discount numeric,
    tax numeric,
    stransaction character varying(32),
    paymethod integer,
    typeofinvoice integer,
    text character varying(32),
    sum numeric,
    shiping numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    unlockfields integer,
    gentypeofinvoice integer,
    dateofinvoice timestamp without time zone,
    currencycourse numeric,
    currencycode character varying(4),
    currencytotal numeric,
    statusinv integer,
    usercode integer,
    todate timestamp without time zone,
    toinvoicenumber character varying(12),
    dealplace character varying(32),
    mol character varying(32),
    dateofevent timestamp without time zone,
    osnovanie character varying(38) DEFAULT ''::character varying,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric,
    ipaydays numeric,
    addtype smallint DEFAULT (0)::smallint,
    col8type character varying(4),
    subgentype character varying(4),
    paymentdate timestamp without time zone,
    paymentnumber character varying,
    vatdate timestamp without time zone,
    currencysum numeric,
    currencyshiping numeric
);


ALTER TABLE public.unpaidinvoices OWNER TO tavik_admin;

--
-- Name: unpaidpurchases; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE unpaidpurchases (
    date timestamp without time zone NOT NULL,
    purchasenumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    vendorcode character varying(12),
    discount numeric,
    tax numeric,
    stransaction character varying(32),
    paymethod integer,
    typeofpurchase integer,
    text character varying(32),
    sum numeric,
    totalotherexpenses numeric,
    akciz numeric,
    vat numeric,
    total numeric,
    unlockfields integer,
    gentypeofinvoice integer,
    dateofpurchase timestamp without time zone,
    currencycourse numeric,
    currencycode character varying(4),
    currencytotal numeric,
    statuspurch integer,
    usercode integer,
    todate timestamp without time zone,
    topurchasenumber character varying(12),
    shipping numeric,
    distributeshipping integer,
    expenses numeric,
    distributeexpenses integer,
    duty numeric,
    distributeduty integer,
    shippingcurrencycode character varying(4),
    expensescurrencycode character varying(4),
    impnatcurrencydiff numeric,
    dealplace character varying(32),
    mol character varying(32),
    dateofevent timestamp without time zone,
    sumambout numeric DEFAULT (0)::numeric,
    sumambin numeric DEFAULT (0)::numeric,
    ppaydays numeric,
    col8type character varying(4),
    subgentype character varying(4),
    paymentdate timestamp without time zone,
    paymentnumber character varying,
    vatdate timestamp without time zone,
    isakcizindo integer DEFAULT 1,
    currencytotal_new numeric,
    purchnumvat character varying
);


ALTER TABLE public.unpaidpurchases OWNER TO tavik_admin;

--
-- Name: user_menus; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE user_menus (
    menu_id integer NOT NULL,
    user_id integer NOT NULL
);


ALTER TABLE public.user_menus OWNER TO tavik_admin;

--
-- Name: users; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE users (
    usercode integer NOT NULL,
    username character varying(32),
    office character varying(16),
    spassword character varying,
    userposition integer DEFAULT 0,
    name character varying(64),
    fullname character varying DEFAULT ''::character varying,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    first_date timestamp without time zone
);


ALTER TABLE public.users OWNER TO tavik_admin;

--
-- Name: valutatable; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE valutatable (
    banknumber character varying(36),
    bank character varying(32),
    valbill character varying(8),
    codevaluta character varying(4),
    defaultcurrencycource numeric,
    bic character varying DEFAULT ''::character varying
);


ALTER TABLE public.valutatable OWNER TO tavik_admin;

--
-- Name: vendor; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE vendor (
    vendorcode character varying(12) NOT NULL,
    name character varying(32),
    address character varying(52),
    city character varying(22),
    postecode character varying(16),
    phone_fax_telex character varying(52),
    bank character varying(32),
    bankcode character varying(22),
    banknum character varying(26),
    taxcode character varying(26),
    bulstatcode character varying(26),
    tax numeric,
    discount numeric,
    creditlimit numeric,
    groupcode character varying(16),
    bill character varying(8),
    paymethod integer,
    paydays numeric DEFAULT 0,
    first_date timestamp without time zone,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    bvdeactivated smallint DEFAULT (0)::smallint,
    vendreserved character varying DEFAULT ''::character varying
);


ALTER TABLE public.vendor OWNER TO tavik_admin;

--
-- Name: vendoradditionalinfo; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE vendoradditionalinfo (
    vendorcode character varying(12),
    vatbill character varying(32),
    buf1 character varying(32),
    buf2 character varying(32),
    buf3 character varying(32),
    buflong integer,
    bufdate timestamp without time zone,
    bufdouble numeric
);


ALTER TABLE public.vendoradditionalinfo OWNER TO tavik_admin;

--
-- Name: vendormol; Type: TABLE; Schema: public; Owner: tavik_admin
--

CREATE TABLE vendormol (
    vendorcode character varying(12) NOT NULL,
    storemanagername character varying(32)
);


ALTER TABLE public.vendormol OWNER TO tavik_admin;

--
-- Name: act_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY act
    ADD CONSTRAINT act_pk PRIMARY KEY (date, actnumber, stockcode);


--
-- Name: addfield_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY addfield
    ADD CONSTRAINT addfield_pk PRIMARY KEY (bill, fieldnumber, partida, additionfieldnumber);


--
-- Name: analyticdouble_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY analyticdouble
    ADD CONSTRAINT analyticdouble_pk PRIMARY KEY (date, number, bill, rownumber, fieldnumber);


--
-- Name: analyticlong_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY analyticlong
    ADD CONSTRAINT analyticlong_pk PRIMARY KEY (date, number, bill, rownumber, fieldnumber);


--
-- Name: analyticstring_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY analyticstring
    ADD CONSTRAINT analyticstring_pk PRIMARY KEY (date, number, bill, rownumber, fieldnumber);


--
-- Name: article_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY article
    ADD CONSTRAINT article_pk PRIMARY KEY (articlecode);


--
-- Name: articlebills_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY articlebills
    ADD CONSTRAINT articlebills_pk PRIMARY KEY (articlecode);


--
-- Name: articlestock_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY articlestock
    ADD CONSTRAINT articlestock_pk PRIMARY KEY (articlecode, stockcode);


--
-- Name: customer_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY customer
    ADD CONSTRAINT customer_pk PRIMARY KEY (customercode);


--
-- Name: customermol_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY customermol
    ADD CONSTRAINT customermol_pk PRIMARY KEY (customercode);


--
-- Name: dayreport_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY dayreport
    ADD CONSTRAINT dayreport_pk PRIMARY KEY (date, dayreportnumber, stockcode);


--
-- Name: finisharticles_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY finisharticles
    ADD CONSTRAINT finisharticles_pk PRIMARY KEY (datefinishing, finishnumber, articlecode);


--
-- Name: finishstockarts_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY finishstockarts
    ADD CONSTRAINT finishstockarts_pk PRIMARY KEY (datefinishing, finishnumber, articlecode, stockcode, typeofstockitem);


--
-- Name: finishstockbill_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY finishstockbill
    ADD CONSTRAINT finishstockbill_pk PRIMARY KEY (datefinishing, finishnumber, bill);


--
-- Name: grouptransact_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY grouptransact
    ADD CONSTRAINT grouptransact_pk PRIMARY KEY (transactname, transactnum);


--
-- Name: hron_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY hron
    ADD CONSTRAINT hron_pk PRIMARY KEY (date, number, bill, rownumber);


--
-- Name: incomedocleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY incomedocleva
    ADD CONSTRAINT incomedocleva_pk PRIMARY KEY (customercode, dateofdoc, numofdoc, typeofdoc);


--
-- Name: invoice_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY invoice
    ADD CONSTRAINT invoice_pk PRIMARY KEY (date, invoicenumber, stockcode);


--
-- Name: items_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY items
    ADD CONSTRAINT items_pk PRIMARY KEY (date, number);


--
-- Name: macros_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY macros
    ADD CONSTRAINT macros_pk PRIMARY KEY (macros, bill, rownumber);


--
-- Name: macrosanalyticdouble_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY macrosanalyticdouble
    ADD CONSTRAINT macrosanalyticdouble_pk PRIMARY KEY (macros, bill, rownumber, fieldnumber);


--
-- Name: macrosanalyticlong_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY macrosanalyticlong
    ADD CONSTRAINT macrosanalyticlong_pk PRIMARY KEY (macros, bill, rownumber, fieldnumber);


--
-- Name: macrosanalyticstring_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY macrosanalyticstring
    ADD CONSTRAINT macrosanalyticstring_pk PRIMARY KEY (macros, bill, rownumber, fieldnumber);


--
-- Name: menus_pkey_id; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY menus
    ADD CONSTRAINT menus_pkey_id PRIMARY KEY (id);


--
-- Name: outcomedocleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY outcomedocleva
    ADD CONSTRAINT outcomedocleva_pk PRIMARY KEY (vendorcode, dateofdoc, numofdoc, typeofdoc);


--
-- Name: paidinvleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY paidinvleva
    ADD CONSTRAINT paidinvleva_pk PRIMARY KEY (customercode, datebankbord, numbankbord, date, invoicenumber);


--
-- Name: paidpurchleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY paidpurchleva
    ADD CONSTRAINT paidpurchleva_pk PRIMARY KEY (vendorcode, datepaidorder, numpaidorder, date, purchasenumber);


--
-- Name: partida_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY partida
    ADD CONSTRAINT partida_pk PRIMARY KEY (bill, fieldnumber, partida);


--
-- Name: pkoleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY pkoleva
    ADD CONSTRAINT pkoleva_pk PRIMARY KEY (pkonumber, date);


--
-- Name: protocol_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY protocol
    ADD CONSTRAINT protocol_pk PRIMARY KEY (date, protocolnumber, fromstockcode, tostockcode);


--
-- Name: purchase_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY purchase
    ADD CONSTRAINT purchase_pk PRIMARY KEY (date, purchasenumber, stockcode);


--
-- Name: query_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY query
    ADD CONSTRAINT query_pk PRIMARY KEY (date, querynumber, stockcode);


--
-- Name: request_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY request
    ADD CONSTRAINT request_pk PRIMARY KEY (date, requestnumber, stockcode);


--
-- Name: rkoleva_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY rkoleva
    ADD CONSTRAINT rkoleva_pk PRIMARY KEY (date, rkonumber);


--
-- Name: stockinfo_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY stockinfo
    ADD CONSTRAINT stockinfo_pk PRIMARY KEY (stockcode);


--
-- Name: stockreceipt_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY stockreceipt
    ADD CONSTRAINT stockreceipt_pk PRIMARY KEY (date, stocknumber, stockcode);


--
-- Name: topbill_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY topbill
    ADD CONSTRAINT topbill_pk PRIMARY KEY (bill);


--
-- Name: topbillanalytic_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY topbillanalytic
    ADD CONSTRAINT topbillanalytic_pk PRIMARY KEY (bill, fieldnumber);


--
-- Name: transact_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY transact
    ADD CONSTRAINT transact_pk PRIMARY KEY (transactname, transactnum, bill, billcmd);


--
-- Name: unpaidinvoices_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY unpaidinvoices
    ADD CONSTRAINT unpaidinvoices_pk PRIMARY KEY (date, invoicenumber, stockcode);


--
-- Name: unpaidpurchases_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY unpaidpurchases
    ADD CONSTRAINT unpaidpurchases_pk PRIMARY KEY (date, purchasenumber, stockcode);


--
-- Name: user_menus_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY user_menus
    ADD CONSTRAINT user_menus_pk PRIMARY KEY (menu_id, user_id);


--
-- Name: users_pkey; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY users
    ADD CONSTRAINT users_pkey PRIMARY KEY (usercode);


--
-- Name: vendor_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY vendor
    ADD CONSTRAINT vendor_pk PRIMARY KEY (vendorcode);


--
-- Name: vendormol_pk; Type: CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY vendormol
    ADD CONSTRAINT vendormol_pk PRIMARY KEY (vendorcode);


--
-- Name: actitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX actitem_ix ON actitem USING btree (date, actnumber, stockcode, articlecode);


--
-- Name: dayreportitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX dayreportitem_ix ON dayreportitem USING btree (date, dayreportnumber, stockcode, articlecode);


--
-- Name: dayreportitem_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX dayreportitem_ix2 ON dayreportitem USING btree (querydate);


--
-- Name: dayreportserviceitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX dayreportserviceitem_ix ON dayreportserviceitem USING btree (date, dayreportnumber, stockcode, articlecode);


--
-- Name: dayreportserviceitem_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX dayreportserviceitem_ix2 ON dayreportserviceitem USING btree (querydate);


--
-- Name: invoice_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX invoice_ix ON invoice USING btree (customercode, paymethod);


--
-- Name: invoice_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX invoice_ix2 ON invoice USING btree (dateofinvoice);


--
-- Name: invoiceitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX invoiceitem_ix ON invoiceitem USING btree (date, invoicenumber, stockcode, articlecode);


--
-- Name: invoiceserviceitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX invoiceserviceitem_ix ON invoiceserviceitem USING btree (date, invoicenumber, articlecode);


--
-- Name: items_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX items_ix ON items USING btree (dateoflinkeddoc, numoflinkeddoc, typeoflinkeddoc);


--
-- Name: items_num_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX items_num_ix ON items USING btree (number);


--
-- Name: pkolevabanknotes_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX pkolevabanknotes_ix ON pkolevabanknotes USING btree (pkonumber, date, banknote);


--
-- Name: protocolitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX protocolitem_ix ON protocolitem USING btree (date, protocolnumber, fromstockcode, tostockcode, articlecode);


--
-- Name: purchase_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX purchase_ix ON purchase USING btree (vendorcode, paymethod);


--
-- Name: purchase_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX purchase_ix2 ON purchase USING btree (dateofpurchase);


--
-- Name: purchaseitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX purchaseitem_ix ON purchaseitem USING btree (date, purchasenumber, stockcode, articlecode);


--
-- Name: purchaseitem_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX purchaseitem_ix2 ON purchaseitem USING btree (stockcode, articlecode);


--
-- Name: purchaseserviceitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX purchaseserviceitem_ix ON purchaseserviceitem USING btree (date, purchasenumber, articlecode);


--
-- Name: queryitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX queryitem_ix ON queryitem USING btree (date, querynumber, stockcode, articlecode);


--
-- Name: queryserviceitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX queryserviceitem_ix ON queryserviceitem USING btree (date, querynumber, articlecode);


--
-- Name: requestitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX requestitem_ix ON requestitem USING btree (date, requestnumber, stockcode, articlecode);


--
-- Name: rkolevabanknotes_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX rkolevabanknotes_ix ON rkolevabanknotes USING btree (date, rkonumber, banknote);


--
-- Name: stockitem_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX stockitem_ix ON stockitem USING btree (date, stocknumber, stockcode, articlecode);


--
-- Name: unpaidinvoices_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX unpaidinvoices_ix ON unpaidinvoices USING btree (customercode, paymethod);


--
-- Name: unpaidpurchases_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX unpaidpurchases_ix ON unpaidpurchases USING btree (vendorcode, paymethod);


--
-- Name: users_username; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE UNIQUE INDEX users_username ON users USING btree (username);


--
-- Name: finisharticles_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX finisharticles_ix ON finisharticles USING btree (articlecode);


--
-- Name: finishstockarts_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX finishstockarts_ix ON finishstockarts USING btree (datefinishing);


--
-- Name: article_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX article_ix ON article USING btree (typeofitem, groupcode, articlebill);


--
-- Name: article_ix2; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX article_ix2 ON article USING btree (barcode);


--
-- Name: hron_ix; Type: INDEX; Schema: public; Owner: tavik_admin
--

CREATE INDEX hron_ix ON hron USING btree (bill);


--
-- Name: user_menus_menus_fk; Type: FK CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY user_menus
    ADD CONSTRAINT user_menus_menus_fk FOREIGN KEY (menu_id) REFERENCES menus(id) ON UPDATE CASCADE ON DELETE CASCADE;


--
-- Name: user_menus_users_fk; Type: FK CONSTRAINT; Schema: public; Owner: tavik_admin
--

ALTER TABLE ONLY user_menus
    ADD CONSTRAINT user_menus_users_fk FOREIGN KEY (user_id) REFERENCES users(usercode) ON UPDATE CASCADE ON DELETE CASCADE;


--
-- Name: public; Type: ACL; Schema: -; Owner: postgres
--

-- REVOKE ALL ON SCHEMA public FROM PUBLIC;
-- REVOKE ALL ON SCHEMA public FROM postgres;
GRANT ALL ON SCHEMA public TO tavik_admin;
-- Only USAGE for PUBLIC: with CREATE any login could plant objects that other users then
-- resolve through search_path.
GRANT USAGE ON SCHEMA public TO PUBLIC;


--
-- Name: act; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE act FROM PUBLIC;
REVOKE ALL ON TABLE act FROM tavik_admin;
GRANT ALL ON TABLE act TO tavik_admin;
GRANT SELECT ON TABLE act TO "Select";
GRANT ALL ON TABLE act TO "Clients";


--
-- Name: actitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE actitem FROM PUBLIC;
REVOKE ALL ON TABLE actitem FROM tavik_admin;
GRANT ALL ON TABLE actitem TO tavik_admin;
GRANT SELECT ON TABLE actitem TO "Select";
GRANT ALL ON TABLE actitem TO "Clients";


--
-- Name: addfield; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE addfield FROM PUBLIC;
REVOKE ALL ON TABLE addfield FROM tavik_admin;
GRANT ALL ON TABLE addfield TO tavik_admin;
GRANT SELECT ON TABLE addfield TO "Select";
GRANT ALL ON TABLE addfield TO "Clients";


--
-- Name: analyticdouble; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE analyticdouble FROM PUBLIC;
REVOKE ALL ON TABLE analyticdouble FROM tavik_admin;
GRANT ALL ON TABLE analyticdouble TO tavik_admin;
GRANT SELECT ON TABLE analyticdouble TO "Select";
GRANT ALL ON TABLE analyticdouble TO "Clients";


--
-- Name: analyticlong; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE analyticlong FROM PUBLIC;
REVOKE ALL ON TABLE analyticlong FROM tavik_admin;
GRANT ALL ON TABLE analyticlong TO tavik_admin;
GRANT SELECT ON TABLE analyticlong TO "Select";
GRANT ALL ON TABLE analyticlong TO "Clients";


--
-- Name: analyticstring; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE analyticstring FROM PUBLIC;
REVOKE ALL ON TABLE analyticstring FROM tavik_admin;
GRANT ALL ON TABLE analyticstring TO tavik_admin;
GRANT SELECT ON TABLE analyticstring TO "Select";
GRANT ALL ON TABLE analyticstring TO "Clients";


--
-- Name: article; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE article FROM PUBLIC;
REVOKE ALL ON TABLE article FROM tavik_admin;
GRANT ALL ON TABLE article TO tavik_admin;
GRANT SELECT ON TABLE article TO "Select";
GRANT ALL ON TABLE article TO "Clients";


--
-- Name: articlebills; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE articlebills FROM PUBLIC;
REVOKE ALL ON TABLE articlebills FROM tavik_admin;
GRANT ALL ON TABLE articlebills TO tavik_admin;
GRANT SELECT ON TABLE articlebills TO "Select";
GRANT ALL ON TABLE articlebills TO "Clients";


--
-- Name: articlefp; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE articlefp FROM PUBLIC;
REVOKE ALL ON TABLE articlefp FROM tavik_admin;
GRANT ALL ON TABLE articlefp TO tavik_admin;
GRANT SELECT ON TABLE articlefp TO "Select";
GRANT ALL ON TABLE articlefp TO "Clients";


--
-- Name: articlestock; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE articlestock FROM PUBLIC;
REVOKE ALL ON TABLE articlestock FROM tavik_admin;
GRANT ALL ON TABLE articlestock TO tavik_admin;
GRANT SELECT ON TABLE articlestock TO "Select";
GRANT ALL ON TABLE articlestock TO "Clients";


--
-- Name: balancebills; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE balancebills FROM PUBLIC;
REVOKE ALL ON TABLE balancebills FROM tavik_admin;
GRANT ALL ON TABLE balancebills TO tavik_admin;
GRANT SELECT ON TABLE balancebills TO "Select";
GRANT ALL ON TABLE balancebills TO "Clients";


--
-- Name: balancename; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE balancename FROM PUBLIC;
REVOKE ALL ON TABLE balancename FROM tavik_admin;
GRANT ALL ON TABLE balancename TO tavik_admin;
GRANT SELECT ON TABLE balancename TO "Select";
GRANT ALL ON TABLE balancename TO "Clients";


--
-- Name: beginnumbers; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE beginnumbers FROM PUBLIC;
REVOKE ALL ON TABLE beginnumbers FROM tavik_admin;
GRANT ALL ON TABLE beginnumbers TO tavik_admin;
GRANT SELECT ON TABLE beginnumbers TO "Select";
GRANT ALL ON TABLE beginnumbers TO "Clients";


--
-- Name: beginsaldobankval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE beginsaldobankval FROM PUBLIC;
REVOKE ALL ON TABLE beginsaldobankval FROM tavik_admin;
GRANT ALL ON TABLE beginsaldobankval TO tavik_admin;
GRANT SELECT ON TABLE beginsaldobankval TO "Select";
GRANT ALL ON TABLE beginsaldobankval TO "Clients";


--
-- Name: beginsaldocashval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE beginsaldocashval FROM PUBLIC;
REVOKE ALL ON TABLE beginsaldocashval FROM tavik_admin;
GRANT ALL ON TABLE beginsaldocashval TO tavik_admin;
GRANT SELECT ON TABLE beginsaldocashval TO "Select";
GRANT ALL ON TABLE beginsaldocashval TO "Clients";


--
-- Name: begintransnumber; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE begintransnumber FROM PUBLIC;
REVOKE ALL ON TABLE begintransnumber FROM tavik_admin;
GRANT ALL ON TABLE begintransnumber TO tavik_admin;
GRANT SELECT ON TABLE begintransnumber TO "Select";
GRANT ALL ON TABLE begintransnumber TO "Clients";


--
-- Name: cashiers; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE cashiers FROM PUBLIC;
REVOKE ALL ON TABLE cashiers FROM tavik_admin;
GRANT ALL ON TABLE cashiers TO tavik_admin;
GRANT SELECT ON TABLE cashiers TO "Select";
GRANT ALL ON TABLE cashiers TO "Clients";


--
-- Name: comercialbankrate; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE comercialbankrate FROM PUBLIC;
REVOKE ALL ON TABLE comercialbankrate FROM tavik_admin;
GRANT ALL ON TABLE comercialbankrate TO tavik_admin;
GRANT SELECT ON TABLE comercialbankrate TO "Select";
GRANT ALL ON TABLE comercialbankrate TO "Clients";


--
-- Name: company; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE company FROM PUBLIC;
REVOKE ALL ON TABLE company FROM tavik_admin;
GRANT ALL ON TABLE company TO tavik_admin;
GRANT SELECT ON TABLE company TO "Select";
GRANT ALL ON TABLE company TO "Clients";


--
-- Name: customer; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE customer FROM PUBLIC;
REVOKE ALL ON TABLE customer FROM tavik_admin;
GRANT ALL ON TABLE customer TO tavik_admin;
GRANT SELECT ON TABLE customer TO "Select";
GRANT ALL ON TABLE customer TO "Clients";


--
-- Name: customeradditionalinfo; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE customeradditionalinfo FROM PUBLIC;
REVOKE ALL ON TABLE customeradditionalinfo FROM tavik_admin;
GRANT ALL ON TABLE customeradditionalinfo TO tavik_admin;
GRANT SELECT ON TABLE customeradditionalinfo TO "Select";
GRANT ALL ON TABLE customeradditionalinfo TO "Clients";


--
-- Name: customermol; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE customermol FROM PUBLIC;
REVOKE ALL ON TABLE customermol FROM tavik_admin;
GRANT ALL ON TABLE customermol TO tavik_admin;
GRANT SELECT ON TABLE customermol TO "Select";
GRANT ALL ON TABLE customermol TO "Clients";


--
-- Name: dayreport; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE dayreport FROM PUBLIC;
REVOKE ALL ON TABLE dayreport FROM tavik_admin;
GRANT ALL ON TABLE dayreport TO tavik_admin;
GRANT SELECT ON TABLE dayreport TO "Select";
GRANT ALL ON TABLE dayreport TO "Clients";


--
-- Name: dayreportitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE dayreportitem FROM PUBLIC;
REVOKE ALL ON TABLE dayreportitem FROM tavik_admin;
GRANT ALL ON TABLE dayreportitem TO tavik_admin;
GRANT SELECT ON TABLE dayreportitem TO "Select";
GRANT ALL ON TABLE dayreportitem TO "Clients";


--
-- Name: dayreportserviceitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE dayreportserviceitem FROM PUBLIC;
REVOKE ALL ON TABLE dayreportserviceitem FROM tavik_admin;
GRANT ALL ON TABLE dayreportserviceitem TO tavik_admin;
GRANT SELECT ON TABLE dayreportserviceitem TO "Select";
GRANT ALL ON TABLE dayreportserviceitem TO "Clients";


--
-- Name: enableusercmd; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE enableusercmd FROM PUBLIC;
REVOKE ALL ON TABLE enableusercmd FROM tavik_admin;
GRANT ALL ON TABLE enableusercmd TO tavik_admin;
GRANT SELECT ON TABLE enableusercmd TO "Select";
GRANT ALL ON TABLE enableusercmd TO "Clients";


--
-- Name: finisharticles; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finisharticles FROM PUBLIC;
REVOKE ALL ON TABLE finisharticles FROM tavik_admin;
GRANT ALL ON TABLE finisharticles TO tavik_admin;
GRANT SELECT ON TABLE finisharticles TO "Select";
GRANT ALL ON TABLE finisharticles TO "Clients";


--
-- Name: finishbankcurrency; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finishbankcurrency FROM PUBLIC;
REVOKE ALL ON TABLE finishbankcurrency FROM tavik_admin;
GRANT ALL ON TABLE finishbankcurrency TO tavik_admin;
GRANT SELECT ON TABLE finishbankcurrency TO "Select";
GRANT ALL ON TABLE finishbankcurrency TO "Clients";


--
-- Name: finishcurrency; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finishcurrency FROM PUBLIC;
REVOKE ALL ON TABLE finishcurrency FROM tavik_admin;
GRANT ALL ON TABLE finishcurrency TO tavik_admin;
GRANT SELECT ON TABLE finishcurrency TO "Select";
GRANT ALL ON TABLE finishcurrency TO "Clients";


--
-- Name: finishstock; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finishstock FROM PUBLIC;
REVOKE ALL ON TABLE finishstock FROM tavik_admin;
GRANT ALL ON TABLE finishstock TO tavik_admin;
GRANT SELECT ON TABLE finishstock TO "Select";
GRANT ALL ON TABLE finishstock TO "Clients";


--
-- Name: finishstockarts; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finishstockarts FROM PUBLIC;
REVOKE ALL ON TABLE finishstockarts FROM tavik_admin;
GRANT ALL ON TABLE finishstockarts TO tavik_admin;
GRANT SELECT ON TABLE finishstockarts TO "Select";
GRANT ALL ON TABLE finishstockarts TO "Clients";


--
-- Name: finishstockbill; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE finishstockbill FROM PUBLIC;
REVOKE ALL ON TABLE finishstockbill FROM tavik_admin;
GRANT ALL ON TABLE finishstockbill TO tavik_admin;
GRANT SELECT ON TABLE finishstockbill TO "Select";
GRANT ALL ON TABLE finishstockbill TO "Clients";


--
-- Name: fixingrate; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE fixingrate FROM PUBLIC;
REVOKE ALL ON TABLE fixingrate FROM tavik_admin;
GRANT ALL ON TABLE fixingrate TO tavik_admin;
GRANT SELECT ON TABLE fixingrate TO "Select";
GRANT ALL ON TABLE fixingrate TO "Clients";


--
-- Name: groupofbills; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE groupofbills FROM PUBLIC;
REVOKE ALL ON TABLE groupofbills FROM tavik_admin;
GRANT ALL ON TABLE groupofbills TO tavik_admin;
GRANT SELECT ON TABLE groupofbills TO "Select";
GRANT ALL ON TABLE groupofbills TO "Clients";


--
-- Name: grouptransact; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE grouptransact FROM PUBLIC;
REVOKE ALL ON TABLE grouptransact FROM tavik_admin;
GRANT ALL ON TABLE grouptransact TO tavik_admin;
GRANT SELECT ON TABLE grouptransact TO "Select";
GRANT ALL ON TABLE grouptransact TO "Clients";


--
-- Name: hron; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE hron FROM PUBLIC;
REVOKE ALL ON TABLE hron FROM tavik_admin;
GRANT ALL ON TABLE hron TO tavik_admin;
GRANT SELECT ON TABLE hron TO "Select";
GRANT ALL ON TABLE hron TO "Clients";


--
-- Name: incomedocleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE incomedocleva FROM PUBLIC;
REVOKE ALL ON TABLE incomedocleva FROM tavik_admin;
GRANT ALL ON TABLE incomedocleva TO tavik_admin;
GRANT SELECT ON TABLE incomedocleva TO "Select";
GRANT ALL ON TABLE incomedocleva TO "Clients";


--
-- Name: incomedocval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE incomedocval FROM PUBLIC;
REVOKE ALL ON TABLE incomedocval FROM tavik_admin;
GRANT ALL ON TABLE incomedocval TO tavik_admin;
GRANT SELECT ON TABLE incomedocval TO "Select";
GRANT ALL ON TABLE incomedocval TO "Clients";


--
-- Name: invoice; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE invoice FROM PUBLIC;
REVOKE ALL ON TABLE invoice FROM tavik_admin;
GRANT ALL ON TABLE invoice TO tavik_admin;
GRANT SELECT ON TABLE invoice TO "Select";
GRANT ALL ON TABLE invoice TO "Clients";


--
-- Name: invoicefp; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE invoicefp FROM PUBLIC;
REVOKE ALL ON TABLE invoicefp FROM tavik_admin;
GRANT ALL ON TABLE invoicefp TO tavik_admin;
GRANT SELECT ON TABLE invoicefp TO "Select";
GRANT ALL ON TABLE invoicefp TO "Clients";


--
-- Name: invoiceitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE invoiceitem FROM PUBLIC;
REVOKE ALL ON TABLE invoiceitem FROM tavik_admin;
GRANT ALL ON TABLE invoiceitem TO tavik_admin;
GRANT SELECT ON TABLE invoiceitem TO "Select";
GRANT ALL ON TABLE invoiceitem TO "Clients";


--
-- Name: invoiceitemfp; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE invoiceitemfp FROM PUBLIC;
REVOKE ALL ON TABLE invoiceitemfp FROM tavik_admin;
GRANT ALL ON TABLE invoiceitemfp TO tavik_admin;
GRANT SELECT ON TABLE invoiceitemfp TO "Select";
GRANT ALL ON TABLE invoiceitemfp TO "Clients";


--
-- Name: invoiceserviceitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE invoiceserviceitem FROM PUBLIC;
REVOKE ALL ON TABLE invoiceserviceitem FROM tavik_admin;
GRANT ALL ON TABLE invoiceserviceitem TO tavik_admin;
GRANT SELECT ON TABLE invoiceserviceitem TO "Select";
GRANT ALL ON TABLE invoiceserviceitem TO "Clients";


--
-- Name: items; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE items FROM PUBLIC;
REVOKE ALL ON TABLE items FROM tavik_admin;
GRANT ALL ON TABLE items TO tavik_admin;
GRANT SELECT ON TABLE items TO "Select";
GRANT ALL ON TABLE items TO "Clients";


--
-- Name: macros; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE macros FROM PUBLIC;
REVOKE ALL ON TABLE macros FROM tavik_admin;
GRANT ALL ON TABLE macros TO tavik_admin;
GRANT SELECT ON TABLE macros TO "Select";
GRANT ALL ON TABLE macros TO "Clients";


--
-- Name: macrosanalyticdouble; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE macrosanalyticdouble FROM PUBLIC;
REVOKE ALL ON TABLE macrosanalyticdouble FROM tavik_admin;
GRANT ALL ON TABLE macrosanalyticdouble TO tavik_admin;
GRANT SELECT ON TABLE macrosanalyticdouble TO "Select";
GRANT ALL ON TABLE macrosanalyticdouble TO "Clients";


--
-- Name: macrosanalyticlong; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE macrosanalyticlong FROM PUBLIC;
REVOKE ALL ON TABLE macrosanalyticlong FROM tavik_admin;
GRANT ALL ON TABLE macrosanalyticlong TO tavik_admin;
GRANT SELECT ON TABLE macrosanalyticlong TO "Select";
GRANT ALL ON TABLE macrosanalyticlong TO "Clients";


--
-- Name: macrosanalyticstring; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE macrosanalyticstring FROM PUBLIC;
REVOKE ALL ON TABLE macrosanalyticstring FROM tavik_admin;
GRANT ALL ON TABLE macrosanalyticstring TO tavik_admin;
GRANT SELECT ON TABLE macrosanalyticstring TO "Select";
GRANT ALL ON TABLE macrosanalyticstring TO "Clients";


--
-- Name: menus; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE menus FROM PUBLIC;
REVOKE ALL ON TABLE menus FROM tavik_admin;
GRANT ALL ON TABLE menus TO tavik_admin;
GRANT SELECT ON TABLE menus TO "Select";
GRANT ALL ON TABLE menus TO "Clients";


--
-- Name: nomenklcurrency; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE nomenklcurrency FROM PUBLIC;
REVOKE ALL ON TABLE nomenklcurrency FROM tavik_admin;
GRANT ALL ON TABLE nomenklcurrency TO tavik_admin;
GRANT SELECT ON TABLE nomenklcurrency TO "Select";
GRANT ALL ON TABLE nomenklcurrency TO "Clients";


--
-- Name: options; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE options FROM PUBLIC;
REVOKE ALL ON TABLE options FROM tavik_admin;
GRANT ALL ON TABLE options TO tavik_admin;
GRANT SELECT ON TABLE options TO "Select";
GRANT ALL ON TABLE options TO "Clients";


--
-- Name: otherincomesval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE otherincomesval FROM PUBLIC;
REVOKE ALL ON TABLE otherincomesval FROM tavik_admin;
GRANT ALL ON TABLE otherincomesval TO tavik_admin;
GRANT SELECT ON TABLE otherincomesval TO "Select";
GRANT ALL ON TABLE otherincomesval TO "Clients";


--
-- Name: otheroutcomesval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE otheroutcomesval FROM PUBLIC;
REVOKE ALL ON TABLE otheroutcomesval FROM tavik_admin;
GRANT ALL ON TABLE otheroutcomesval TO tavik_admin;
GRANT SELECT ON TABLE otheroutcomesval TO "Select";
GRANT ALL ON TABLE otheroutcomesval TO "Clients";


--
-- Name: outcomedocleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE outcomedocleva FROM PUBLIC;
REVOKE ALL ON TABLE outcomedocleva FROM tavik_admin;
GRANT ALL ON TABLE outcomedocleva TO tavik_admin;
GRANT SELECT ON TABLE outcomedocleva TO "Select";
GRANT ALL ON TABLE outcomedocleva TO "Clients";


--
-- Name: outcomedocval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE outcomedocval FROM PUBLIC;
REVOKE ALL ON TABLE outcomedocval FROM tavik_admin;
GRANT ALL ON TABLE outcomedocval TO tavik_admin;
GRANT SELECT ON TABLE outcomedocval TO "Select";
GRANT ALL ON TABLE outcomedocval TO "Clients";


--
-- Name: paidinvleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE paidinvleva FROM PUBLIC;
REVOKE ALL ON TABLE paidinvleva FROM tavik_admin;
GRANT ALL ON TABLE paidinvleva TO tavik_admin;
GRANT SELECT ON TABLE paidinvleva TO "Select";
GRANT ALL ON TABLE paidinvleva TO "Clients";


--
-- Name: paidinvval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE paidinvval FROM PUBLIC;
REVOKE ALL ON TABLE paidinvval FROM tavik_admin;
GRANT ALL ON TABLE paidinvval TO tavik_admin;
GRANT SELECT ON TABLE paidinvval TO "Select";
GRANT ALL ON TABLE paidinvval TO "Clients";


--
-- Name: paidpurchleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE paidpurchleva FROM PUBLIC;
REVOKE ALL ON TABLE paidpurchleva FROM tavik_admin;
GRANT ALL ON TABLE paidpurchleva TO tavik_admin;
GRANT SELECT ON TABLE paidpurchleva TO "Select";
GRANT ALL ON TABLE paidpurchleva TO "Clients";


--
-- Name: paidpurchval; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE paidpurchval FROM PUBLIC;
REVOKE ALL ON TABLE paidpurchval FROM tavik_admin;
GRANT ALL ON TABLE paidpurchval TO tavik_admin;
GRANT SELECT ON TABLE paidpurchval TO "Select";
GRANT ALL ON TABLE paidpurchval TO "Clients";


--
-- Name: partida; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE partida FROM PUBLIC;
REVOKE ALL ON TABLE partida FROM tavik_admin;
GRANT ALL ON TABLE partida TO tavik_admin;
GRANT SELECT ON TABLE partida TO "Select";
GRANT ALL ON TABLE partida TO "Clients";


--
-- Name: periods; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE periods FROM PUBLIC;
REVOKE ALL ON TABLE periods FROM tavik_admin;
GRANT ALL ON TABLE periods TO tavik_admin;
GRANT SELECT ON TABLE periods TO "Select";
GRANT ALL ON TABLE periods TO "Clients";


--
-- Name: pkoleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE pkoleva FROM PUBLIC;
REVOKE ALL ON TABLE pkoleva FROM tavik_admin;
GRANT ALL ON TABLE pkoleva TO tavik_admin;
GRANT SELECT ON TABLE pkoleva TO "Select";
GRANT ALL ON TABLE pkoleva TO "Clients";


--
-- Name: pkolevabanknotes; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE pkolevabanknotes FROM PUBLIC;
REVOKE ALL ON TABLE pkolevabanknotes FROM tavik_admin;
GRANT ALL ON TABLE pkolevabanknotes TO tavik_admin;
GRANT SELECT ON TABLE pkolevabanknotes TO "Select";
GRANT ALL ON TABLE pkolevabanknotes TO "Clients";


--
-- Name: pkovaluta; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE pkovaluta FROM PUBLIC;
REVOKE ALL ON TABLE pkovaluta FROM tavik_admin;
GRANT ALL ON TABLE pkovaluta TO tavik_admin;
GRANT SELECT ON TABLE pkovaluta TO "Select";
GRANT ALL ON TABLE pkovaluta TO "Clients";


--
-- Name: protocol; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE protocol FROM PUBLIC;
REVOKE ALL ON TABLE protocol FROM tavik_admin;
GRANT ALL ON TABLE protocol TO tavik_admin;
GRANT SELECT ON TABLE protocol TO "Select";
GRANT ALL ON TABLE protocol TO "Clients";


--
-- Name: protocolitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE protocolitem FROM PUBLIC;
REVOKE ALL ON TABLE protocolitem FROM tavik_admin;
GRANT ALL ON TABLE protocolitem TO tavik_admin;
GRANT SELECT ON TABLE protocolitem TO "Select";
GRANT ALL ON TABLE protocolitem TO "Clients";


--
-- Name: purchase; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE purchase FROM PUBLIC;
REVOKE ALL ON TABLE purchase FROM tavik_admin;
GRANT ALL ON TABLE purchase TO tavik_admin;
GRANT SELECT ON TABLE purchase TO "Select";
GRANT ALL ON TABLE purchase TO "Clients";


--
-- Name: purchasefp; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE purchasefp FROM PUBLIC;
REVOKE ALL ON TABLE purchasefp FROM tavik_admin;
GRANT ALL ON TABLE purchasefp TO tavik_admin;
GRANT SELECT ON TABLE purchasefp TO "Select";
GRANT ALL ON TABLE purchasefp TO "Clients";


--
-- Name: purchaseitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE purchaseitem FROM PUBLIC;
REVOKE ALL ON TABLE purchaseitem FROM tavik_admin;
GRANT ALL ON TABLE purchaseitem TO tavik_admin;
GRANT SELECT ON TABLE purchaseitem TO "Select";
GRANT ALL ON TABLE purchaseitem TO "Clients";


--
-- Name: purchaseitemfp; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE purchaseitemfp FROM PUBLIC;
REVOKE ALL ON TABLE purchaseitemfp FROM tavik_admin;
GRANT ALL ON TABLE purchaseitemfp TO tavik_admin;
GRANT SELECT ON TABLE purchaseitemfp TO "Select";
GRANT ALL ON TABLE purchaseitemfp TO "Clients";


--
-- Name: purchaseserviceitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE purchaseserviceitem FROM PUBLIC;
REVOKE ALL ON TABLE purchaseserviceitem FROM tavik_admin;
GRANT ALL ON TABLE purchaseserviceitem TO tavik_admin;
GRANT SELECT ON TABLE purchaseserviceitem TO "Select";
GRANT ALL ON TABLE purchaseserviceitem TO "Clients";


--
-- Name: query; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE query FROM PUBLIC;
REVOKE ALL ON TABLE query FROM tavik_admin;
GRANT ALL ON TABLE query TO tavik_admin;
GRANT SELECT ON TABLE query TO "Select";
GRANT ALL ON TABLE query TO "Clients";


--
-- Name: queryitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE queryitem FROM PUBLIC;
REVOKE ALL ON TABLE queryitem FROM tavik_admin;
GRANT ALL ON TABLE queryitem TO tavik_admin;
GRANT SELECT ON TABLE queryitem TO "Select";
GRANT ALL ON TABLE queryitem TO "Clients";


--
-- Name: queryserviceitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE queryserviceitem FROM PUBLIC;
REVOKE ALL ON TABLE queryserviceitem FROM tavik_admin;
GRANT ALL ON TABLE queryserviceitem TO tavik_admin;
GRANT SELECT ON TABLE queryserviceitem TO "Select";
GRANT ALL ON TABLE queryserviceitem TO "Clients";


--
-- Name: request; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE request FROM PUBLIC;
REVOKE ALL ON TABLE request FROM tavik_admin;
GRANT ALL ON TABLE request TO tavik_admin;
GRANT SELECT ON TABLE request TO "Select";
GRANT ALL ON TABLE request TO "Clients";


--
-- Name: requestitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE requestitem FROM PUBLIC;
REVOKE ALL ON TABLE requestitem FROM tavik_admin;
GRANT ALL ON TABLE requestitem TO tavik_admin;
GRANT SELECT ON TABLE requestitem TO "Select";
GRANT ALL ON TABLE requestitem TO "Clients";


--
-- Name: rkoleva; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE rkoleva FROM PUBLIC;
REVOKE ALL ON TABLE rkoleva FROM tavik_admin;
GRANT ALL ON TABLE rkoleva TO tavik_admin;
GRANT SELECT ON TABLE rkoleva TO "Select";
GRANT ALL ON TABLE rkoleva TO "Clients";


--
-- Name: rkolevabanknotes; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE rkolevabanknotes FROM PUBLIC;
REVOKE ALL ON TABLE rkolevabanknotes FROM tavik_admin;
GRANT ALL ON TABLE rkolevabanknotes TO tavik_admin;
GRANT SELECT ON TABLE rkolevabanknotes TO "Select";
GRANT ALL ON TABLE rkolevabanknotes TO "Clients";


--
-- Name: rkovaluta; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE rkovaluta FROM PUBLIC;
REVOKE ALL ON TABLE rkovaluta FROM tavik_admin;
GRANT ALL ON TABLE rkovaluta TO tavik_admin;
GRANT SELECT ON TABLE rkovaluta TO "Select";
GRANT ALL ON TABLE rkovaluta TO "Clients";


--
-- Name: section; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE section FROM PUBLIC;
REVOKE ALL ON TABLE section FROM tavik_admin;
GRANT ALL ON TABLE section TO tavik_admin;
GRANT SELECT ON TABLE section TO "Select";
GRANT ALL ON TABLE section TO "Clients";


--
-- Name: stockinfo; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE stockinfo FROM PUBLIC;
REVOKE ALL ON TABLE stockinfo FROM tavik_admin;
GRANT ALL ON TABLE stockinfo TO tavik_admin;
GRANT SELECT ON TABLE stockinfo TO "Select";
GRANT ALL ON TABLE stockinfo TO "Clients";


--
-- Name: stockitem; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE stockitem FROM PUBLIC;
REVOKE ALL ON TABLE stockitem FROM tavik_admin;
GRANT ALL ON TABLE stockitem TO tavik_admin;
GRANT SELECT ON TABLE stockitem TO "Select";
GRANT ALL ON TABLE stockitem TO "Clients";


--
-- Name: stockreceipt; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE stockreceipt FROM PUBLIC;
REVOKE ALL ON TABLE stockreceipt FROM tavik_admin;
GRANT ALL ON TABLE stockreceipt TO tavik_admin;
GRANT SELECT ON TABLE stockreceipt TO "Select";
GRANT ALL ON TABLE stockreceipt TO "Clients";


--
-- Name: topbill; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE topbill FROM PUBLIC;
REVOKE ALL ON TABLE topbill FROM tavik_admin;
GRANT ALL ON TABLE topbill TO tavik_admin;
GRANT SELECT ON TABLE topbill TO "Select";
GRANT ALL ON TABLE topbill TO "Clients";


--
-- Name: topbillanalytic; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE topbillanalytic FROM PUBLIC;
REVOKE ALL ON TABLE topbillanalytic FROM tavik_admin;
GRANT ALL ON TABLE topbillanalytic TO tavik_admin;
GRANT SELECT ON TABLE topbillanalytic TO "Select";
GRANT ALL ON TABLE topbillanalytic TO "Clients";


--
-- Name: transact; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE transact FROM PUBLIC;
REVOKE ALL ON TABLE transact FROM tavik_admin;
GRANT ALL ON TABLE transact TO tavik_admin;
GRANT SELECT ON TABLE transact TO "Select";
GRANT ALL ON TABLE transact TO "Clients";


--
-- Name: unpaidinvoices; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE unpaidinvoices FROM PUBLIC;
REVOKE ALL ON TABLE unpaidinvoices FROM tavik_admin;
GRANT ALL ON TABLE unpaidinvoices TO tavik_admin;
GRANT SELECT ON TABLE unpaidinvoices TO "Select";
GRANT ALL ON TABLE unpaidinvoices TO "Clients";


--
-- Name: unpaidpurchases; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE unpaidpurchases FROM PUBLIC;
REVOKE ALL ON TABLE unpaidpurchases FROM tavik_admin;
GRANT ALL ON TABLE unpaidpurchases TO tavik_admin;
GRANT SELECT ON TABLE unpaidpurchases TO "Select";
GRANT ALL ON TABLE unpaidpurchases TO "Clients";


--
-- Name: user_menus; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE user_menus FROM PUBLIC;
REVOKE ALL ON TABLE user_menus FROM tavik_admin;
GRANT ALL ON TABLE user_menus TO tavik_admin;
GRANT SELECT ON TABLE user_menus TO "Select";
GRANT ALL ON TABLE user_menus TO "Clients";


--
-- Name: users; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE users FROM PUBLIC;
REVOKE ALL ON TABLE users FROM tavik_admin;
GRANT ALL ON TABLE users TO tavik_admin;
GRANT SELECT ON TABLE users TO "Select";
GRANT ALL ON TABLE users TO "Clients";


--
-- Name: valutatable; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE valutatable FROM PUBLIC;
REVOKE ALL ON TABLE valutatable FROM tavik_admin;
GRANT ALL ON TABLE valutatable TO tavik_admin;
GRANT SELECT ON TABLE valutatable TO "Select";
GRANT ALL ON TABLE valutatable TO "Clients";


--
-- Name: vendor; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE vendor FROM PUBLIC;
REVOKE ALL ON TABLE vendor FROM tavik_admin;
GRANT ALL ON TABLE vendor TO tavik_admin;
GRANT SELECT ON TABLE vendor TO "Select";
GRANT ALL ON TABLE vendor TO "Clients";


--
-- Name: vendoradditionalinfo; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE vendoradditionalinfo FROM PUBLIC;
REVOKE ALL ON TABLE vendoradditionalinfo FROM tavik_admin;
GRANT ALL ON TABLE vendoradditionalinfo TO tavik_admin;
GRANT SELECT ON TABLE vendoradditionalinfo TO "Select";
GRANT ALL ON TABLE vendoradditionalinfo TO "Clients";


--
-- Name: vendormol; Type: ACL; Schema: public; Owner: tavik_admin
--

REVOKE ALL ON TABLE vendormol FROM PUBLIC;
REVOKE ALL ON TABLE vendormol FROM tavik_admin;
GRANT ALL ON TABLE vendormol TO tavik_admin;
GRANT SELECT ON TABLE vendormol TO "Select";
GRANT ALL ON TABLE vendormol TO "Clients";


--
-- Tables added by hand after the dump
--

CREATE TABLE sessions (
    keydate timestamp without time zone NOT NULL,
    keynumber character varying(12) NOT NULL,
    keystockcode character varying(12) NOT NULL,
    keytostockcode character varying(12) DEFAULT ''::character varying NOT NULL,
    accesstime timestamp without time zone,
    keykind integer DEFAULT 0,
    userid integer DEFAULT 0,
    CONSTRAINT session_pk PRIMARY KEY (keydate, keynumber, keystockcode, keytostockcode, keykind, accesstime)
) WITHOUT OIDS;
ALTER TABLE sessions OWNER TO tavik_admin;
GRANT ALL ON TABLE sessions TO tavik_admin;
GRANT SELECT ON TABLE sessions TO "Select";
GRANT ALL ON TABLE sessions TO "Clients";

CREATE TABLE sfiles (
    keyfile character varying NOT NULL,
    keydb character varying DEFAULT ''::character varying NOT NULL,
    accesstime timestamp without time zone NOT NULL,
    userid integer DEFAULT 0 NOT NULL,
    CONSTRAINT sfiles_pk PRIMARY KEY (keyfile, keydb, accesstime, userid)
) WITHOUT OIDS;
ALTER TABLE sfiles OWNER TO tavik_admin;
GRANT ALL ON TABLE sfiles TO tavik_admin;
GRANT SELECT ON TABLE sfiles TO "Select";
GRANT ALL ON TABLE sfiles TO "Clients";

CREATE TABLE dnevvhcon (
    date timestamp without time zone,
    purchasenumber character varying(12),
    articlecode character varying(16),
    stockcode character varying(12),
    rownumber integer,
    goodbefore timestamp without time zone,
    incomedate timestamp without time zone,
    partida character varying,
    kindnnum character varying,
    storekind character varying,
    transkind character varying,
    reserved1 character varying,
    reserved2 character varying,
    dockind smallint DEFAULT 0,
    quantity numeric,
    outcomedate timestamp without time zone
) WITHOUT OIDS;
ALTER TABLE dnevvhcon OWNER TO tavik_admin;
GRANT ALL ON TABLE dnevvhcon TO tavik_admin;
GRANT SELECT ON TABLE dnevvhcon TO "Select";
GRANT ALL ON TABLE dnevvhcon TO "Clients";

CREATE TABLE rendv_db (
    db_name character varying NOT NULL,
    ip_address character varying NOT NULL,
    ip_local character varying NOT NULL
) WITHOUT OIDS;
ALTER TABLE rendv_db OWNER TO tavik_admin;
GRANT ALL ON TABLE rendv_db TO tavik_admin;
GRANT SELECT ON TABLE rendv_db TO "Select";
GRANT ALL ON TABLE rendv_db TO "Clients";

CREATE INDEX dnevvhcon_ix ON dnevvhcon USING btree (date, purchasenumber, stockcode, articlecode);
CREATE INDEX dnevvhcon_dockind_ix ON dnevvhcon USING btree (dockind);
CREATE INDEX dnevvhcon_art_ix ON dnevvhcon USING btree (articlecode, stockcode, goodbefore);

CREATE OR REPLACE FUNCTION convtoupper(text) RETURNS text AS $$
SELECT replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(upper($1),'а','А'),'б','Б'),'в','В'),'г','Г'),'д','Д'),'е','Е'),'ж','Ж'),'з','З'),'и','И'),'й','Й'),'к','К'),'л','Л'),'м','М'),'н','Н'),'о','О'),'п','П'),'р','Р'),'с','С'),'т','Т'),'у','У'),'ф','Ф'),'х','Х'),'ц','Ц'),'ч','Ч'),'ш','Ш'),'щ','Щ'),'ъ','Ъ'),'ь','Ь'),'ю','Ю'),'я','Я');
$$ LANGUAGE sql IMMUTABLE STRICT;
ALTER FUNCTION convtoupper(text) OWNER TO tavik_admin;

CREATE TABLE templatereceipt (
    tempnumber character varying(12) NOT NULL,
    fromstockcode character varying(12),
    tostockcode character varying(12),
    vendorcode character varying(12),
    stransaction character varying(32),
    text1 character varying,
    text2 character varying,
    owntext character varying,
    usercode integer,
    discount numeric,
    tempname character varying(64),
    modification_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    reciever character varying,
    reserved character varying,
    CONSTRAINT templatereceipt_pk PRIMARY KEY (tempnumber)
) WITHOUT OIDS;
ALTER TABLE templatereceipt OWNER TO tavik_admin;
GRANT ALL ON TABLE templatereceipt TO tavik_admin;
GRANT SELECT ON TABLE templatereceipt TO "Select";
GRANT ALL ON TABLE templatereceipt TO "Clients";

CREATE TABLE templateitem (
    tempnumber character varying(12),
    stockcode character varying(12),
    articlecode character varying(16),
    rownumber integer,
    quantity numeric,
    qtyperprod numeric,
    price numeric,
    typeofstockitem integer DEFAULT 0,
    typeofproduct integer DEFAULT 0,
    nodiscount boolean DEFAULT false,
    notperprod integer,
    name character varying,
    measure character varying(6),
    goodbefore timestamp without time zone,
    incomedate timestamp without time zone,
    partida character varying,
    kindnnum character varying,
    storekind character varying,
    transkind character varying,
    reserved1 character varying,
    reserved2 character varying
) WITHOUT OIDS;
ALTER TABLE templateitem OWNER TO tavik_admin;
GRANT ALL ON TABLE templateitem TO tavik_admin;
GRANT SELECT ON TABLE templateitem TO "Select";
GRANT ALL ON TABLE templateitem TO "Clients";

CREATE INDEX templateitem_ix ON templateitem USING btree (tempnumber, stockcode, articlecode);

CREATE TABLE productreceipt (
    receiptdate timestamp without time zone NOT NULL,
    receiptnumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    fromstockcode character varying(12),
    vendorcode character varying,
    stransaction character varying(32),
    owntext character varying,
    text1 character varying,
    text2 character varying,
    sum numeric DEFAULT (0)::numeric,
    usercode integer,
    fordate timestamp without time zone,
    accdate timestamp without time zone,
    accnumber character varying(12),
    accstockcode character varying(12),
    accdate2 timestamp without time zone,
    accnumber2 character varying(12),
    accstockcode2 character varying(12),
    discount numeric DEFAULT (0)::numeric,
    modification_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    tempnumber character varying(12),
    custordertype integer,
    custordernum character varying,
    reciever character varying,
    reserved character varying,
    CONSTRAINT productreceipt_pkey PRIMARY KEY (receiptdate, receiptnumber, stockcode)
) WITHOUT OIDS;
ALTER TABLE productreceipt OWNER TO tavik_admin;
GRANT ALL ON TABLE productreceipt TO tavik_admin;
GRANT SELECT ON TABLE productreceipt TO "Select";
GRANT ALL ON TABLE productreceipt TO "Clients";

CREATE INDEX productreceipt_ix ON productreceipt USING btree (fordate);
CREATE INDEX productreceipt_acc_ix ON productreceipt USING btree (accdate, accnumber, accstockcode);
CREATE INDEX productreceipt_acc_ix2 ON productreceipt USING btree (accdate2, accnumber2, accstockcode2);
CREATE INDEX productreceipt_cust_ix ON productreceipt USING btree (custordertype, custordernum);
CREATE INDEX productreceipt_tmp_ix ON productreceipt USING btree (tempnumber);

CREATE TABLE productitem (
    receiptdate timestamp without time zone NOT NULL,
    receiptnumber character varying(12) NOT NULL,
    stockcode character varying(12) NOT NULL,
    articlecode character varying(32) NOT NULL,
    quantity numeric DEFAULT (0)::numeric,
    qtyperprod numeric DEFAULT (0)::numeric,
    price numeric DEFAULT (0)::numeric,
    rownumber integer,
    typeofstockitem integer DEFAULT 0,
    typeofproduct integer DEFAULT 0,
    nodiscount boolean DEFAULT false,
    notperprod integer,
    name character varying,
    measure character varying(6),
    goodbefore timestamp without time zone,
    incomedate timestamp without time zone,
    partida character varying,
    kindnnum character varying,
    storekind character varying,
    transkind character varying,
    reserved1 character varying,
    reserved2 character varying
) WITHOUT OIDS;
ALTER TABLE productitem OWNER TO tavik_admin;
GRANT ALL ON TABLE productitem TO tavik_admin;
GRANT SELECT ON TABLE productitem TO "Select";
GRANT ALL ON TABLE productitem TO "Clients";

CREATE INDEX productitem_articlecode ON productitem USING btree (articlecode);
CREATE INDEX productitem_ix ON productitem USING btree (receiptdate, receiptnumber, stockcode, articlecode);

CREATE TABLE vhistory (
    keynumber character varying NOT NULL,
    keykind character varying DEFAULT ''::character varying,
    keycol character varying DEFAULT ''::character varying,
    keycolarg character varying DEFAULT ''::character varying,
    accesstime timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    user_id integer,
    hvalue character varying,
    oldval character varying
) WITHOUT OIDS;
ALTER TABLE vhistory OWNER TO tavik_admin;
GRANT ALL ON TABLE vhistory TO tavik_admin;
GRANT SELECT ON TABLE vhistory TO "Select";
GRANT ALL ON TABLE vhistory TO "Clients";

CREATE INDEX vhistory_ix ON vhistory USING btree (keynumber);
CREATE INDEX vhistory_ix2 ON vhistory USING btree (hvalue);

CREATE TABLE naredba_prefs (
    keynumber character varying NOT NULL,
    keystockcode integer DEFAULT 0,
    keydate timestamp without time zone,
    keykind character varying DEFAULT ''::character varying,
    keycol character varying DEFAULT ''::character varying,
    accesstime timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    user_id integer,
    hvalue numeric,
    oldval numeric,
    hist_oper_id integer,
    addcol character varying DEFAULT ''::character varying,
    hist_urn character varying DEFAULT ''::character varying,
    adddate timestamp without time zone,
    ip_address character varying DEFAULT ''::character varying,
    is_ka_net smallint DEFAULT (0)::smallint,
    is_locked smallint DEFAULT (0)::smallint
) WITHOUT OIDS;
ALTER TABLE naredba_prefs OWNER TO tavik_admin;
GRANT ALL ON TABLE naredba_prefs TO tavik_admin;
GRANT SELECT ON TABLE naredba_prefs TO "Select";
GRANT ALL ON TABLE naredba_prefs TO "Clients";

CREATE INDEX naredba_prefs_ix ON naredba_prefs USING btree (accesstime);
ALTER INDEX naredba_prefs_ix OWNER TO tavik_admin;
CREATE INDEX naredba_prefs_ix2 ON naredba_prefs USING btree (keykind, keycol);
ALTER INDEX naredba_prefs_ix2 OWNER TO tavik_admin;

CREATE TABLE naredba_hist (
    keynumber character varying NOT NULL,
    keystockcode integer DEFAULT 0,
    keydate timestamp without time zone,
    keykind character varying DEFAULT ''::character varying,
    keycol character varying DEFAULT ''::character varying,
    accesstime timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    user_id integer,
    hvalue numeric,
    oldval numeric,
    hist_oper_id integer,
    addcol character varying DEFAULT ''::character varying,
    hist_urn character varying DEFAULT ''::character varying,
    adddate timestamp without time zone
) WITHOUT OIDS;
ALTER TABLE naredba_hist OWNER TO tavik_admin;
GRANT ALL ON TABLE naredba_hist TO tavik_admin;
GRANT SELECT ON TABLE naredba_hist TO "Select";
GRANT ALL ON TABLE naredba_hist TO "Clients";

CREATE INDEX naredba_hist_ix ON naredba_hist USING btree (accesstime);
ALTER INDEX naredba_hist_ix OWNER TO tavik_admin;
CREATE INDEX naredba_hist_ix2 ON naredba_hist USING btree (keykind, keycol);
ALTER INDEX naredba_hist_ix2 OWNER TO tavik_admin;

CREATE TABLE naredba_rcp (
    fu_sernum character varying(16) NOT NULL,
    sell_num integer DEFAULT 0,
    operator_id integer,
    rcp_oper_id integer,
    rcp_num integer,
    rcp_date timestamp without time zone,
    fmnum character varying(16),
    rcp_fu_sernum character varying(16),
    rcp_status smallint DEFAULT (0)::smallint,
    rcp_kind smallint DEFAULT (0)::smallint,
    payment_type smallint DEFAULT (0)::smallint,
    storno_reason smallint DEFAULT (0)::smallint,
    rcpamount numeric DEFAULT 0,
    related_rcpmum character varying DEFAULT ''::character varying,
    related_rcpdate timestamp without time zone,
    related_fmnum character varying(16),
    related_fu_sernum character varying(16),
    rcp_remarks character varying DEFAULT ''::character varying,
    reserved character varying DEFAULT ''::character varying,
    stockid character varying(12),
    sell_id integer DEFAULT 0,
    max_rcpamount numeric DEFAULT 0,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    CONSTRAINT naredba_rcp_pkey PRIMARY KEY (fu_sernum, sell_num, rcp_fu_sernum, rcp_num)
) WITHOUT OIDS;
ALTER TABLE naredba_rcp OWNER TO tavik_admin;
GRANT ALL ON TABLE naredba_rcp TO tavik_admin;
GRANT SELECT ON TABLE naredba_rcp TO "Select";
GRANT ALL ON TABLE naredba_rcp TO "Clients";

CREATE INDEX naredba_rcp_ix ON naredba_rcp USING btree (related_rcpdate);
ALTER INDEX naredba_rcp_ix OWNER TO tavik_admin;
CREATE INDEX naredba_rcp_ix2 ON naredba_rcp USING btree (rcp_date);
ALTER INDEX naredba_rcp_ix2 OWNER TO tavik_admin;

CREATE TABLE naredba_sells (
    fu_sernum character varying(16) NOT NULL,
    sell_num integer DEFAULT 0,
    sell_id integer DEFAULT 0,
    operator_id integer,
    orderdate timestamp without time zone,
    ordernumber character varying(12) DEFAULT ''::character varying,
    stockid character varying(12),
    curr_typeoforder smallint DEFAULT (0)::smallint,
    sell_kind smallint DEFAULT (0)::smallint,
    sell_oper_id integer,
    firstsell_oper_id integer,
    workplace_id integer,
    seller_id integer,
    sell_start timestamp without time zone,
    sell_end timestamp without time zone,
    mod_date timestamp without time zone DEFAULT ('now'::text)::timestamp without time zone,
    reserved character varying DEFAULT ''::character varying,
    sellsum numeric DEFAULT 0,
    sellvat numeric DEFAULT 0,
    sellamount numeric DEFAULT 0,
    sellinvoicedate timestamp without time zone,
    sellinvoicenumber character varying(12) DEFAULT ''::character varying,
    sellcustomercode character varying(24),
    fst_sellamount numeric DEFAULT 0,
    import_orderid character varying,
    import_date timestamp without time zone,
    import_id character varying,
    import_kind character varying,
    CONSTRAINT naredba_sells_pkey PRIMARY KEY (fu_sernum, sell_num, sell_id)
) WITHOUT OIDS;
ALTER TABLE naredba_sells OWNER TO tavik_admin;
GRANT ALL ON TABLE naredba_sells TO tavik_admin;
GRANT SELECT ON TABLE naredba_sells TO "Select";
GRANT ALL ON TABLE naredba_sells TO "Clients";

CREATE INDEX naredba_sells_ix ON naredba_sells USING btree (orderdate);
ALTER INDEX naredba_sells_ix OWNER TO tavik_admin;
CREATE INDEX naredba_sells_ix2 ON naredba_sells USING btree (sellinvoicenumber);
ALTER INDEX naredba_sells_ix2 OWNER TO tavik_admin;
CREATE INDEX naredba_sells_ix3 ON naredba_sells USING btree (sell_start);
ALTER INDEX naredba_sells_ix3 OWNER TO tavik_admin;

CREATE TABLE log_hist (
    loid bigserial NOT NULL,
    query_date timestamp without time zone,
    query_string text,
    query_comment text,
    table_name text,
    flag1 boolean DEFAULT false,
    flag2 boolean DEFAULT false,
    CONSTRAINT log_hist_pkey PRIMARY KEY (loid)
) WITHOUT OIDS;
ALTER TABLE log_hist OWNER TO tavik_admin;
GRANT ALL ON TABLE log_hist TO tavik_admin;
GRANT SELECT ON TABLE log_hist TO "Select";
GRANT ALL ON TABLE log_hist TO "Clients";

GRANT SELECT ON SEQUENCE log_hist_loid_seq TO "Select";
GRANT ALL ON SEQUENCE log_hist_loid_seq TO "Clients";

CREATE OR REPLACE FUNCTION tbllog_hist() RETURNS trigger AS $$
BEGIN
    RETURN NULL;
END;
$$ LANGUAGE plpgsql VOLATILE;
ALTER FUNCTION tbllog_hist() OWNER TO tavik_admin;

CREATE OR REPLACE FUNCTION log_trig_drop() RETURNS void AS $$
DECLARE
    _tbl_name TEXT;
BEGIN
END;
$$ LANGUAGE plpgsql;
ALTER FUNCTION log_trig_drop() OWNER TO tavik_admin;

CREATE OR REPLACE FUNCTION log_trig_add() RETURNS void AS $$
DECLARE
    _tbl_name TEXT;
BEGIN
END;
$$ LANGUAGE plpgsql;
ALTER FUNCTION log_trig_add() OWNER TO tavik_admin;

--
-- PostgreSQL database dump complete
--
