// Registry answers written in each registry's published format (see corpus/README.md),
// with the facts a reader of the answer finds in them.  The expiry is the measure: every
// answer must give the expiry written in it, or none where the registry publishes none;
// a wrong date anywhere is a failure.
#include "TestPaths.h"
#include "health/RdapFacts.h"
#include "health/WhoisFacts.h"
#include "health/WhoisLabels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace norvex {
namespace {

// One answer file and the facts a reader must take from it. Dates are ISO text. Any "" means the
// reader must give nothing for that fact, not merely anything.
struct CorpusRow {
    const char *file;
    const char *domain;
    const char *expires; // "" = the answer has no expiry
    const char *created; // "" = none to be read
    // "" = none to be read, as for created.
    const char *updated;
    // A u8 literal so that registrar names in any script sit in the table as UTF-8. "" = none.
    const char8_t *registrar;
    const char *nameServer; // the first one, "" = none
};

// clang-format off
const CorpusRow kCorpus[] = {
    {"com-registry.txt", "norvex-sample.com", "2028-08-13", "1995-08-14", "2024-08-14", u8"RegistrarOne, Inc.", "a.iana-servers.net"},
    {"com-registrar.txt", "norvex-sample.com", "2028-08-13", "1995-08-14", "2024-08-14", u8"RegistrarOne, Inc.", "a.iana-servers.net"},
    {"net-combined.txt", "toolbox-sample.net", "2029-02-02", "2003-02-02", "2025-02-01", u8"WebReg GmbH", "ns1.webreg.test"},
    {"com-registrar-empty-expiry.txt", "example-shop.com", "", "2011-03-30", "2025-03-03", u8"CheapNames LLC", "ns1.cheapnames.test"},
    {"com-netsol-legacy.txt", "examplebakery.com", "2029-01-22", "1999-01-22", "", u8"", "ns1.nethost.test"},
    {"cn-registrar-gbk.txt", "chaye-sample.com", "2030-09-14", "2008-09-14", "2025-08-20", u8"北京某某科技有限公司", "dns1.mouxin.test"},
    {"org.txt", "openlibrary-sample.org", "2027-06-01", "1998-06-02", "2025-05-29", u8"Gandi SAS", "ns-1.gandi.net"},
    {"info.txt", "travelnotes-sample.info", "2027-07-30", "2009-07-30", "2025-07-19", u8"NameReg Inc.", "ns1.namereg.test"},
    {"biz.txt", "parts-sample.biz", "2027-11-06", "2001-11-07", "2025-11-07", u8"PartsReg Ltd.", "ns1.partsreg.test"},
    {"xyz.txt", "pixels-sample.xyz", "2028-01-18", "2019-01-18", "2025-01-03", u8"NameCheap, Inc.", "dns1.registrar-servers.com"},
    {"top.txt", "shangcheng-sample.top", "2027-03-16", "2021-03-16", "2025-03-17", u8"Chengdu West Dimension Digital Technology Co., Ltd.", "ns1.myhostadmin.net"},
    {"app.txt", "notes-sample.app", "2028-05-08", "2018-05-08", "2025-04-05", u8"Squarespace Domains II LLC", "ns-cloud-a1.googledomains.com"},
    {"uk.txt", "teashop-sample.co.uk", "2027-08-04", "2003-08-04", "2025-07-02", u8"Gandi SAS", "ns-101.awsdns-12.com"},
    {"de.txt", "buecherei-sample.de", "", "", "2024-03-12", u8"", "ns1.hoster.test"},
    {"de-latin1.txt", "xn--mller-sample-3ob.de", "", "", "2023-10-01", u8"", "ns1.hoster.test"},
    {"nl.txt", "fietsen-sample.nl", "", "1999-04-13", "2024-10-11", u8"Hostnet B.V.", "ns1.hostnet.nl"},
    {"eu.txt", "kaas-sample.eu", "", "", "", u8"Example Registrar BV", "ns1.hosting.test"},
    {"be.txt", "frites-sample.be", "", "2001-06-26", "", u8"Combell nv", "ns1.combell.net"},
    {"fr.txt", "boulangerie-sample.fr", "2027-09-14", "2006-09-14", "2025-08-29", u8"OVH", "dns10.ovh.net"},
    {"it.txt", "pizzeria-sample.it", "2026-05-21", "2002-05-21", "2025-06-06", u8"Aruba s.p.a.", "dns.technorail.com"},
    {"ch.txt", "kaese-sample.ch", "", "2002-03-20", "", u8"Infomaniak Network SA", "ns11.infomaniak.ch"},
    {"li.txt", "alpen-sample.li", "", "", "", u8"SWITCH Domain Name Registration", "ns1.alpen-sample.li"},
    {"at.txt", "heuriger-sample.at", "", "", "2023-11-04", u8"World4You Internet Services GmbH", "ns1.world4you.at"},
    {"pl.txt", "pierogi-sample.pl", "2028-01-16", "2004-01-16", "2025-01-02", u8"home.pl S.A.", "ns1.home.pl"},
    {"cz.txt", "pivo-sample.cz", "2027-03-23", "2001-03-23", "2025-06-11", u8"REG-WEBGLOBE", "ns1.webglobe.test"},
    {"sk.txt", "bryndza-sample.sk", "2027-11-06", "2004-11-06", "2025-10-07", u8"WEBS-0001", "ns1.websupport.sk"},
    {"hu.txt", "gulyas-sample.hu", "", "2001-07-26", "", u8"", ""},
    {"ro.txt", "mici-sample.ro", "2027-06-08", "2005-06-08", "", u8"ICI - ROTLD", "ns1.hostx.ro"},
    {"bg.txt", "banitsa-sample.bg", "", "", "", u8"", "ns1.hostbg.test"},
    {"si.txt", "potica-sample.si", "2027-02-13", "2003-02-13", "", u8"Domenca d.o.o.", "ns1.domenca.com"},
    {"rs.txt", "cevapi-sample.rs", "2028-03-07", "2008-03-07", "2025-02-24", u8"Loopia d.o.o.", "ns1.loopia.rs"},
    {"ua.txt", "borshch-sample.com.ua", "2027-02-13", "2006-02-13", "2025-01-27", u8"ua.imena", "ns1.hostua.test"},
    {"ru.txt", "bliny-sample.ru", "2027-04-10", "2008-04-10", "", u8"REGRU-RU", "ns1.reg.ru"},
    {"by.txt", "draniki-sample.by", "2027-03-12", "2010-03-12", "2025-03-12", u8"Reliable Software, Ltd", "ns1.hoster.by"},
    {"kz.txt", "baursak-sample.kz", "", "2009-08-11", "2025-07-30", u8"HOSTER.KZ", "ns1.hoster.kz"},
    {"ee.txt", "kiluvoileib-sample.ee", "2027-09-14", "2011-09-14", "2025-08-30", u8"Zone Media OU", "ns1.zone.eu"},
    {"lv.txt", "rupjmaize-sample.lv", "", "", "", u8"Hostnet SIA", "ns1.hostnet.lv"},
    {"lt.txt", "cepelinai-sample.lt", "2027-06-15", "2004-06-14", "", u8"UAB \"Interneto vizija\"", "ns1.serveriai.lt"},
    {"fi.txt", "sauna-sample.fi", "2027-08-31", "1998-09-14", "2025-09-03", u8"Louhi Net Oy", "ns1.louhi.fi"},
    {"se.txt", "kanelbulle-sample.se", "2027-05-06", "1999-05-06", "2025-04-28", u8"Loopia AB", "ns1.loopia.se"},
    {"no.txt", "brunost-sample.no", "", "2001-02-21", "2025-02-21", u8"", ""},
    {"dk.txt", "smorrebrod-sample.dk", "2027-03-31", "2000-03-21", "", u8"", "ns1.one.com"},
    {"is.txt", "hakarl-sample.is", "2027-03-03", "2005-03-03", "", u8"", "ns1.isnic.is"},
    {"ie.txt", "guinness-sample.ie", "2027-02-20", "2003-02-20", "2025-02-13", u8"Blacknight Solutions", "ns1.blacknight.com"},
    {"pt.txt", "pasteis-sample.pt", "2027-11-03", "2003-11-04", "", u8"", "ns1.dominios.pt"},
    {"tr.txt", "simit-sample.com.tr", "2027-09-13", "2004-09-14", "", u8"Turkticaret.Net Yazilim Hizmetleri San. ve Tic. A.S.", "ns1.turkticaret.net"},
    {"il.txt", "falafel-sample.co.il", "2027-06-15", "", "", u8"Domain The Net Technologies Ltd", "ns1.domainthenet.com"},
    {"ir.txt", "nan-sample.ir", "2027-06-20", "", "2025-05-24", u8"", "ns1.parspack.net"},
    {"ae.txt", "shawarma-sample.ae", "", "", "", u8"Etisalat", "ns1.eim.ae"},
    {"sa.txt", "kabsa-sample.sa", "", "2006-04-12", "2024-10-10", u8"", "ns1.kabsa-sample.sa"},
    {"qa.txt", "machboos-sample.qa", "", "", "2025-08-10", u8"Qatar Domains Registry", "ns1.qatar.net.qa"},
    {"jp.txt", "ramen-sample.jp", "2027-02-28", "2004-02-27", "2026-03-01", u8"", "ns-1.ramen-sample.jp"},
    {"co-jp.txt", "sushi-sample.co.jp", "2027-06-30", "1999-06-03", "2026-07-01", u8"", "ns1.sushi-sample.co.jp"},
    {"kr.txt", "saekki-sample.co.kr", "2027-03-22", "2005-03-22", "2025-03-05", u8"(주)가비아", "ns.gabia.co.kr"},
    {"cn.txt", "jiaozi-sample.cn", "2028-03-12", "2003-03-12", "", u8"阿里云计算有限公司（万网）", "dns9.hichina.com"},
    {"tw.txt", "zhenzhu-sample.com.tw", "2027-11-25", "1999-11-25", "", u8"HiNet", "ns1.hinet.net"},
    {"hk.txt", "dimsum-sample.com.hk", "2027-09-06", "2000-09-06", "", u8"Hong Kong Domain Name Registration Company Limited", "ns1.dimsum-sample.com.hk"},
    {"sg.txt", "laksa-sample.com.sg", "2027-11-11", "2001-11-11", "2025-10-10", u8"VODIEN INTERNET SOLUTIONS PTE LTD", "ns1.vodien.com"},
    {"my.txt", "nasilemak-sample.com.my", "2028-01-08", "2002-01-08", "", u8"Exabytes Network Sdn Bhd", "ns1.exabytes.com"},
    {"th.txt", "tomyum-sample.co.th", "2027-09-14", "2003-09-15", "2025-08-14", u8"THNIC", "ns1.tomyum-sample.co.th"},
    {"id.txt", "rendang-sample.co.id", "2027-02-23", "2010-02-23", "2025-02-07", u8"PT Jagat Informasi Solusi", "ns1.jagoanhosting.com"},
    {"in.txt", "masala-sample.in", "2027-02-16", "2005-02-16", "2025-01-05", u8"ERNET India", "ns1.masala-sample.in"},
    {"au.txt", "vegemite-sample.com.au", "", "", "2025-05-19", u8"Netregistry Pty Ltd", "ns1.netregistry.net"},
    {"nz.txt", "pavlova-sample.co.nz", "2027-05-21", "2002-05-21", "2025-04-21", u8"Freeparking NZ", "ns1.freeparking.co.nz"},
    {"br.txt", "feijoada-sample.com.br", "2027-05-06", "1999-05-06", "2025-05-02", u8"", "a.sec.dns.br"},
    {"ar.txt", "asado-sample.com.ar", "2026-12-03", "2004-12-03", "2025-11-10", u8"nicar", "ns1.donweb.com"},
    {"cl.txt", "empanada-sample.cl", "2027-04-17", "2004-04-17", "", u8"NIC Chile", "ns1.hosting.cl"},
    {"mx.txt", "tacos-sample.com.mx", "2027-10-28", "2003-10-29", "2025-11-19", u8"Akky (Una division de NIC Mexico)", "ns1.tacos-sample.com.mx"},
    {"co.txt", "arepa-sample.co", "2027-07-19", "2010-07-20", "2025-07-21", u8"GoDaddy.com, LLC", "ns51.domaincontrol.com"},
    {"pe.txt", "ceviche-sample.pe", "", "", "", u8"Punto Pe", "ns1.punto.pe"},
    {"us.txt", "applepie-sample.us", "2027-04-17", "2002-04-18", "2025-04-19", u8"NameCheap, Inc.", "dns1.registrar-servers.com"},
    {"ca.txt", "poutine-sample.ca", "2027-10-01", "2001-09-27", "2025-09-02", u8"Webnames.ca Inc.", "ns1.webnames.ca"},
    {"za.txt", "braai-sample.co.za", "2027-10-12", "1999-10-13", "2025-10-14", u8"Hetzner (Pty) Ltd", "ns1.host-h.net"},
    {"ug.txt", "matoke-sample.co.ug", "2027-05-14", "2012-05-14", "", u8"", "ns1.hostug.test"},
    {"ke.txt", "nyama-sample.co.ke", "2027-06-11", "2011-06-11", "2025-06-11", u8"Truehost Cloud Ltd", "ns1.truehost.cloud"},
    {"mo.txt", "macau-sample.com.mo", "2027-06-02", "2004-06-02", "", u8"MONIC", "ns1.macau-sample.com.mo"},
    {"lk.txt", "hoppers-sample.lk", "2028-11-14", "2005-11-14", "2025-11-07", u8"", "ns1.hoppers-sample.lk"},
    {"ma.txt", "tajine-sample.ma", "2027-05-14", "2008-05-14", "2025-05-14", u8"GENIOUS COMMUNICATION", "ns1.genious.net"},
    {"ve.txt", "arepa-sample.com.ve", "2027-11-02", "2005-11-02", "2025-11-02", u8"", "ns1.arepa-sample.com.ve"},
    {"uz.txt", "plov-sample.uz", "2027-02-14", "2008-02-14", "2025-02-14", u8"Billur Com", "ns1.billur.uz"},
    {"ge.txt", "khachapuri-sample.ge", "2027-02-10", "2009-02-10", "2025-02-10", u8"Proservice LLC", "ns1.proservice.ge"},
    // Second files: university and government second-level domains, answers in the
    // registrars' own languages, and answers that carry no expiry at all.
    {"ac-uk.txt", "cambridge-sample.ac.uk", "2028-01-21", "2009-09-14", "2022-01-13", u8"", "dns0.cambridge-sample.ac.uk"},
    {"gov-uk.txt", "parish-sample.gov.uk", "2027-03-02", "2004-11-03", "2024-11-23", u8"", "ns0.hosting-sample.co.uk"},
    {"edu.txt", "stateu-sample.edu", "2027-07-31", "1987-05-23", "2025-06-08", u8"", "ns1.stateu-sample.edu"},
    {"gov-br.txt", "saude-sample.gov.br", "2027-03-15", "1996-03-15", "2025-09-10", u8"", "ns1.saude-sample.gov.br"},
    {"edu-au.txt", "unisample.edu.au", "", "", "2025-03-04", u8"Education Services Australia Limited", "ns1.unisample.edu.au"},
    {"gov.txt", "agency-sample.gov", "", "", "", u8"", ""},
    {"jp-en.txt", "udon-sample.jp", "2027-02-28", "2004-02-27", "2026-03-01", u8"", "ns1.udon-sample.jp"},
    {"ac-kr.txt", "hangeul-sample.ac.kr", "2028-06-30", "1998-07-01", "2024-12-30", u8"한국인터넷진흥원", "ns.hangeul-sample.ac.kr"},
    {"su.txt", "sputnik-sample.su", "2027-11-19", "2004-11-19", "", u8"RUCENTER-SU", "ns1.hosting-sample.ru"},
    {"rf.txt", "xn--80atjc-sample.xn--p1ai", "2027-05-12", "2010-05-12", "", u8"REGRU-RF", "ns1.reg.ru"},
    {"ru-registrar-cyrillic.txt", "pelmeni-sample.ru", "2027-03-12", "2009-03-12", "", u8"RU-CENTER-RU", "ns1.hosting-sample.ru"},
    {"ua-cyrillic.txt", "varenyky-sample.kiev.ua", "2027-04-01", "2010-04-01", "2025-03-20", u8"ua.drs", "ns1.drs.ua"},
    {"by-cyrillic.txt", "kartoshka-sample.by", "2027-06-18", "2012-06-18", "2025-06-02", u8"ООО \"Надежные программы\"", "ns1.hoster.by"},
    {"kz-cyrillic.txt", "xn--80aa6ajv-sample.xn--80ao21a", "", "2013-07-01", "2025-06-20", u8"HOSTER.KZ", "ns1.hoster.kz"},
    {"de-registrar-german.txt", "kuchen-sample.com", "2027-03-14", "2011-03-14", "2025-02-02", u8"Beispiel Hosting GmbH", "ns1.beispiel-hosting.de"},
    {"fr-registrar-french.txt", "croissant-sample.fr", "2027-07-03", "2012-07-03", "2025-06-11", u8"Hébergeur Exemple SAS", "ns1.hebergeur-exemple.fr"},
    {"dz.txt", "couscous-sample.dz", "", "2008-03-02", "", u8"Hebergeur Algerie Sample", "ns1.hebergeur-dz.dz"},
    {"ec-spanish.txt", "encebollado-sample.com.ec", "2027-04-05", "2011-04-05", "2025-03-20", u8"Registrador Ejemplo S.A.", "ns1.registrador-ejemplo.ec"},
    {"br-registrar-portuguese.txt", "brigadeiro-sample.com.br", "2027-08-09", "2015-08-09", "2025-08-01", u8"Revenda Exemplo Ltda", "ns1.revenda-exemplo.com.br"},
    {"it-registrar-italian.txt", "gelato-sample.it", "2027-02-04", "2013-02-04", "2025-01-19", u8"Hosting Esempio S.r.l.", "dns1.hosting-esempio.it"},
    {"nl-registrar-dutch.txt", "stroopwafel-sample.com", "2027-10-07", "2014-10-07", "2025-09-30", u8"Hosting Voorbeeld B.V.", "ns1.hosting-voorbeeld.nl"},
    {"pl-registrar-polish.txt", "bigos-sample.com.pl", "2027-05-11", "2009-05-11", "2025-04-28", u8"Hosting Przyklad Sp. z o.o.", "ns1.hosting-przyklad.pl"},
    {"cz-registrar-czech.txt", "knedlik-sample.cz", "2027-10-15", "2008-10-15", "2025-10-01", u8"REG-PRIKLAD", "ns1.priklad-hosting.cz"},
    {"tr-registrar-turkish.txt", "baklava-sample.com.tr", "2027-02-14", "2006-02-15", "2025-02-01", u8"Ornek Bilisim A.S.", "ns1.ornek-bilisim.com.tr"},
    {"hk-registrar-zh.txt", "dimsum2-sample.com.hk", "2027-08-08", "2012-08-09", "", u8"香港域名註冊有限公司", "ns1.dimsum2-sample.com.hk"},
    {"se-registrar-swedish.txt", "semla-sample.se", "2027-05-06", "2010-05-06", "2025-04-30", u8"Webbhotell Exempel AB", "ns1.webbhotell-exempel.se"},
    {"vn.txt", "pho-sample.vn", "2027-05-20", "2010-05-20", "", u8"Cong ty TNHH Dang Ky Mau", "ns1.dangkymau.vn"},
    {"md.txt", "mamaliga-sample.md", "2027-05-02", "2006-05-02", "", u8"", "ns1.hosting-sample.md"},
    {"kg.txt", "plov-sample.kg", "2027-03-15", "2004-01-29", "2025-02-17", u8"", "ns1.hosting-sample.kg"},
    {"pf.txt", "monoi-sample.pf", "2027-06-05", "2007-06-05", "", u8"", "ns1.hosting-sample.pf"},
    {"nc.txt", "kanak-sample.nc", "2027-08-11", "2005-08-11", "2025-07-30", u8"", "ns1.hosting-sample.nc"},
    {"tm.txt", "turkmen-sample.tm", "2027-09-14", "", "", u8"", "ns1.hosting-sample.tm"},
    {"cr.txt", "gallopinto-sample.co.cr", "2027-02-20", "2009-02-20", "2025-02-11", u8"NIC-REG1", "ns1.gallopinto-sample.co.cr"},
    {"tz.txt", "chai-sample.co.tz", "2027-03-04", "2012-03-04", "2025-03-01", u8"REG-TZ-SAMPLE", "ns1.chai-sample.co.tz"},
    {"am.txt", "lavash-sample.am", "2027-04-13", "2009-04-13", "2025-03-29", u8"abcdomain (ABCDomain LLC)", "ns1.abcdomain.am"},
    {"lu.txt", "kachkeis-sample.lu", "", "", "", u8"Hosting Sample S.A.", "ns1.hosting-sample.lu"},
    {"tk.txt", "tropical-sample.tk", "2027-04-27", "2014-04-27", "", u8"", "ns01.freenom.com"},
    {"ax.txt", "mustard-sample.ax", "2027-05-12", "2008-05-12", "2025-04-30", u8"Registrar Sample Ab", "ns1.hosting-sample.ax"},
    {"gg.txt", "guernsey-sample.gg", "", "2003-04-30", "", u8"Island Registrar Sample Ltd", "ns1.guernsey-sample.gg"},
    {"sn.txt", "thieboudienne-sample.sn", "2027-05-08", "2012-05-08", "2025-04-20", u8"Hebergeur Dakar Sample", "ns1.hebergeur-dakar.sn"},
    {"ly.txt", "couscous-sample.com.ly", "2027-05-03", "2004-05-03", "2025-04-30", u8"", "ns1.couscous-sample.com.ly"},
    {"tn.txt", "harissa-sample.com.tn", "", "2009-03-05", "", u8"Hebergeur Tunis Sample", "ns1.harissa-sample.com.tn"},
    {"im.txt", "manx-sample.im", "2027-10-30", "", "", u8"", "ns1.manx-sample.im"},
    // Answers that must give no expiry.
    {"ru-free-date-only.txt", "zabytyi-sample.ru", "", "2012-02-01", "", u8"REGRU-RU", ""},
    {"registrar-hold-date.txt", "redemption-sample.com", "", "2016-09-30", "2026-11-02", u8"Registrar Sample LLC", "ns1.parking-sample.test"},
    {"com-notfound.txt", "nothing-sample.com", "", "", "", u8"", ""},
    {"cn-notfound.txt", "nothing-sample.cn", "", "", "", u8"", ""},
    {"org-ratelimit.txt", "openlibrary-sample.org", "", "", "", u8"", ""},
    {"uk-ratelimit.txt", "teashop-sample.co.uk", "", "", "", u8"", ""},
    {"de-ratelimit.txt", "buecherei-sample.de", "", "", "", u8"", ""},
    // RDAP answers.
    {"rdap-com-registry.json", "norvex-sample.com", "2028-08-13", "1995-08-14", "2024-08-14", u8"RegistrarOne, Inc.", "a.iana-servers.net"},
    {"rdap-fr.json", "boulangerie-sample.fr", "2027-09-14", "2006-09-14", "2025-08-29", u8"OVH", "dns10.ovh.net"},
    {"rdap-no-expiry.json", "fietsen-sample.nl", "", "1999-04-13", "2024-10-11", u8"Hostnet B.V.", "ns1.hostnet.nl"},
};
// clang-format on

std::string ReadCorpus(const char *name) {
    // The path is built from NORVEX_SOURCE_DIR, so the corpus is found in the source tree whatever
    // the working directory. Binary mode passes CRLF line ends and answers in other encodings
    // through byte for byte.
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/tests/health/corpus/" + name,
                     std::ios::binary);
    // Streaming rdbuf copies the whole file. A file that did not open yields an empty string,
    // which FactsOf reports under the row's name.
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Picks the parser by content, not by file extension. RDAP JSON goes to the RDAP reader and
// anything else to the WHOIS text reader, so each row gives one DomainFacts.
DomainFacts FactsOf(const CorpusRow &row) {
    std::string raw = ReadCorpus(row.file);
    // EXPECT rather than ASSERT, because this helper returns a value. An empty answer is flagged,
    // and the field checks that follow fail on their own.
    EXPECT_FALSE(raw.empty()) << row.file;
    if (LooksLikeRdapJson(raw)) {
        auto rdap = ParseRdapDomain(raw, row.domain);
        EXPECT_TRUE(rdap) << row.file;
        // If the RDAP parse fails, empty facts are returned. The caller then reports every
        // expected field as missing instead of stopping.
        return rdap ? rdap->facts : DomainFacts{};
    }
    // The raw bytes go in unchanged. The label test below instead hands text that is already UTF-8
    // to ExtractWhoisFactsUtf8.
    return ExtractWhoisFacts(raw, row.domain);
}

// A missing date becomes "", which is the table's spelling of none. A present date is compared in
// ISO form.
std::string DateText(const std::optional<CivilDate> &d) {
    return d ? d->Iso() : std::string();
}

TEST(WhoisCorpus, EveryAnswerGivesItsFacts) {
    for (const CorpusRow &row : kCorpus) {
        // Failures are labelled with the answer's file name, since all rows run inside one test.
        SCOPED_TRACE(row.file);
        DomainFacts f = FactsOf(row);
        // Each fact is compared exactly, so a date read where the row says "" fails just as a
        // wrong date does.
        EXPECT_EQ(DateText(f.expires), row.expires);
        EXPECT_EQ(DateText(f.created), row.created);
        EXPECT_EQ(DateText(f.updated), row.updated);
        // The u8 literal is char8_t, so it is viewed as char to be compared with the std::string
        // registrar byte for byte.
        EXPECT_EQ(f.registrar, reinterpret_cast<const char *>(row.registrar));
        // Only the first name server is checked here. Whole lists are checked in
        // AnswersKeepTheirNamesAndServersWhole.
        EXPECT_EQ(f.nameServers.empty() ? std::string() : f.nameServers.front(), row.nameServer);
    }
}

// The measure over the whole table: no wrong expiry at all, and the right one (or the
// right "none") from at least 98 % of the answers.
TEST(WhoisCorpus, ExpiryNeverWrongAndRightFromAtLeast98Percent) {
    // right counts exact matches, including a right "none". wrong counts only dates that were
    // given and differ. A date missing where one was expected is neither, but it still lowers the
    // share of right answers.
    size_t right = 0, wrong = 0, registries = 0;
    for (const CorpusRow &row : kCorpus) {
        std::string got = DateText(FactsOf(row).expires);
        if (got == row.expires)
            ++right;
        else if (!got.empty())
            ++wrong;
        ++registries;
    }
    // The counts go into the test report, so the share can be followed without reading the failure
    // output.
    RecordProperty("answers", static_cast<int>(registries));
    RecordProperty("right", static_cast<int>(right));
    // A wrong date is never tolerated: one differing expiry fails this test, even if the share
    // passes.
    EXPECT_EQ(wrong, 0u);
    // The share is checked in integers. With 150 answers, right*100 must reach 14700, so at least
    // 147 must be right and at most 3 may miss.
    EXPECT_GE(right * 100, registries * 98) << right << " of " << registries;
    // Keeps the percentage meaningful: a table cut to a few rows could pass 98% too easily.
    EXPECT_GE(registries, 60u);
}

// One line (or a label and the line under it) per case: every way of naming the expiry,
// each language, and the lines that must never give one.
TEST(WhoisCorpus, ExpiryLabelsAndTheLinesThatAreNoExpiry) {
    // Each case is one line, or a label with its date on the next line. The domain goes along with
    // the text, and expires is "" where nothing may be read.
    struct Case {
        const char8_t *answer;
        const char *domain;
        const char *expires; // "" = none
    };
    // Dates are read in many layouts: ISO, day-first with dots, month names, compact digits, and
    // label-only lines with the date below. An all-numeric date with slashes depends on a note.
    // The same "05/06/2027" is 5 June after "(JJ/MM/AAAA)" and 6 May before "(MM/DD/YYYY)", and
    // with no note nothing is read. Several kinds of line must never yield an expiry: free, hold,
    // delete and outzone dates, prose, a bare number, or "never". A bracketed date counts only
    // with Connected, not Deleted or pending delete. No-break and ideographic spaces count as
    // spaces.
    const Case cases[] = {
        {u8"Renewal date: 2027-01-02", "a.com", "2027-01-02"},
        {u8"Renewal date:\n\tFriday 21st Jan 2028\n", "a.ac.uk", "2028-01-21"},
        {u8"Expiry date:\n    2027-01-02 10:00:00\n", "a.com", "2027-01-02"},
        {u8"renewal: 2027-01-02", "a.com", "2027-01-02"},
        {u8"paid-till: 2027-01-02T21:00:00Z", "a.ru", "2027-01-02"},
        {u8"Paid till: 2027-01-02", "a.ru", "2027-01-02"},
        {u8"Valid Until: 02.01.2027", "a.sk", "2027-01-02"},
        {u8"Record expires on 2027-01-02 (YYYY-MM-DD)", "a.tw", "2027-01-02"},
        {u8"Expiry : 2027-01-02", "a.tm", "2027-01-02"},
        {u8"Expiration Date: 02-Jan-2027", "a.sg", "2027-01-02"},
        {u8"EXPIRATION-DATE: 2027-01-02", "a.com", "2027-01-02"},
        {u8"expire: 20270102", "a.br", "2027-01-02"},
        {u8"Expires On: Jan 2 2027", "a.ug", "2027-01-02"},
        {u8"validity: 02-01-2027", "a.co.il", "2027-01-02"},
        {u8"Expiration Date (UTC): 2027-01-02", "a.com", "2027-01-02"},
        {u8"Expire (JJ/MM/AAAA) : 05/06/2027", "a.com", "2027-06-05"},
        {u8"Expires: 05/06/2027 (MM/DD/YYYY)", "a.com", "2027-05-06"},
        {u8"Expires: 05/06/2027", "a.com", ""},       // order unknown
        {u8"Expires (GMT): 05/06/2027", "a.com", ""}, // no format note
        {u8"Udløbsdato: 02-01-2027", "a.dk", ""},     // order unknown
        // Not the expiry.
        {u8"free-date: 2027-01-02", "a.ru", ""},
        {u8"Дата освобождения: 02.01.2027", "a.ru", ""},
        {u8"Hold Date: 2027-01-02", "a.com", ""},
        {u8"Delete Date: 2027-01-02", "a.com", ""},
        {u8"outzone: 2027-01-02", "a.ee", ""},
        {u8"option expiration date: 2027-01-02", "a.pl", ""},
        {u8"Created: 2027-01-02\nChanged: 2027-01-02", "a.com", ""},
        {u8"Registrar Registration Expiration Date:\nRegistrar: X", "a.com", ""},
        {u8"Expires: never", "a.com", ""},
        {u8"Expiry\u00A0date:\u00A02027-01-02", "a.com", "2027-01-02"}, // no-break spaces
        {u8"有効期限\u3000\u30002027/01/02", "a.jp", "2027-01-02"},     // ideographic spaces
        {u8"[State]  Connected (2027/06/30)", "a.ac.jp", "2027-06-30"},
        {u8"[状態]  Connected (2027/06/30)", "a.ac.jp", "2027-06-30"},
        {u8"[State]  Deleted (2027/06/30)", "a.ac.jp", ""},
        {u8"State: Pending delete (2027/06/30)", "a.com", ""},
        {u8"Expiration Date\t2027-01-02", "a.com", "2027-01-02"}, // a column, no colon
        {u8"Expiry date      02-Jan-2027", "a.com", "2027-01-02"},
        {u8"Expires 2027-01-02 unless renewed", "a.com", ""}, // prose
        {u8"Expire       1209600", "a.com", ""},              // a zone's SOA timer
        {u8"Expires  after the grace period", "a.com", ""},
        {u8"Registry fee due on 30th April each year", "a.gg", ""},
        {u8"Renewed On: 2026-01-02", "a.ug", ""},
        {u8"Last update of WHOIS database: 2026-01-02", "a.com", ""},
        // Other languages.
        {u8"Ablaufdatum: 02.01.2027", "a.com", "2027-01-02"},
        {u8"Gültig bis: 02.01.2027", "a.com", "2027-01-02"},
        {u8"Date d'expiration : 02/01/2027", "a.fr", "2027-01-02"},
        {u8"Échéance : 2027-01-02", "a.com", "2027-01-02"},
        {u8"Fecha de vencimiento: 02/01/2027", "a.com.ve", "2027-01-02"},
        {u8"Data de expiração: 02/01/2027", "a.pt", "2027-01-02"},
        {u8"Data di scadenza: 2027-01-02", "a.it", "2027-01-02"},
        {u8"Vervaldatum: 2027-01-02", "a.nl", "2027-01-02"},
        {u8"Utgångsdatum: 2027-01-02", "a.se", "2027-01-02"},
        {u8"Utløpsdato: 02.01.2027", "a.no", "2027-01-02"},
        {u8"Aegub: 02.01.2027", "a.ee", "2027-01-02"},
        {u8"Derīgs līdz: 2027-01-02", "a.lv", "2027-01-02"},
        {u8"Galioja iki: 2027-01-02", "a.lt", "2027-01-02"},
        {u8"Data wygaśnięcia: 2027.01.02 12:00:00", "a.pl", "2027-01-02"},
        {u8"Datum expirace: 02.01.2027", "a.cz", "2027-01-02"},
        {u8"Lejárat: 2027.01.02", "a.hu", "2027-01-02"},
        {u8"Ημερομηνία λήξης: 02.01.2027", "a.gr", "2027-01-02"},
        {u8"Bitiş Tarihi: 2027-01-02", "a.com.tr", "2027-01-02"},
        {u8"Дата окончания: 02.01.2027", "a.ru", "2027-01-02"},
        {u8"ОПЛАЧЕН ДО: 02.01.2027", "a.ru", "2027-01-02"},
        {u8"Дата закінчення: 2027-01-02", "a.ua", "2027-01-02"},
        {u8"Дата на изтичане: 02.01.2027", "a.bg", "2027-01-02"},
        {u8"Ngày hết hạn: 2027-01-02", "a.vn", "2027-01-02"},
        {u8"有効期限: 2027/01/02", "a.jp", "2027-01-02"},
        {u8"만료일 : 2027. 01. 02.", "a.kr", "2027-01-02"},
        {u8"到期时间：2027-01-02 12:00:00", "a.cn", "2027-01-02"},
    };
    for (const Case &c : cases) {
        // The UTF-8 literal is viewed as char for ExtractWhoisFactsUtf8, and the failure message
        // prints the answer itself.
        const char *answer = reinterpret_cast<const char *>(c.answer);
        DomainFacts f = ExtractWhoisFactsUtf8(answer, c.domain);
        EXPECT_EQ(DateText(f.expires), c.expires) << answer;
    }
}

// The label table is matched against folded text: a row in upper case would never
// match, and a row twice for one field is a copy that drifts.
TEST(WhoisCorpus, LabelTableRowsAreFoldedAndOncePerField) {
    // Holds each (field, label) pair seen so far. emplace returns false in .second when the pair
    // already exists.
    std::set<std::pair<WhoisField, std::u8string>> seen;
    for (const WhoisLabel &row : WhoisLabels()) {
        std::u8string label(row.label);
        EXPECT_TRUE(seen.emplace(row.field, label).second)
            << "twice: " << reinterpret_cast<const char *>(row.label);
        // Only ASCII capitals are caught here. Bytes of multi-byte UTF-8 letters are never in
        // 'A'..'Z', so folding of non-ASCII letters is not checked by this loop.
        for (char8_t c : label)
            EXPECT_FALSE(c >= u8'A' && c <= u8'Z') << reinterpret_cast<const char *>(row.label);
    }
}

TEST(WhoisCorpus, AnswersKeepTheirNamesAndServersWhole) {
    // Every name server of a multi-server answer, in order and without duplicates.
    DomainFacts net = FactsOf(kCorpus[2]);
    EXPECT_EQ(net.nameServers, (std::vector<std::string>{"ns1.webreg.test", "ns2.webreg.test"}));
    // Only the file name and domain of this ad-hoc row are used. The empty expectations are never
    // compared.
    DomainFacts pl = FactsOf({"pl.txt", "pierogi-sample.pl", "", "", "", u8"", ""});
    EXPECT_EQ(pl.nameServers, (std::vector<std::string>{"ns1.home.pl", "ns2.home.pl"}));
    DomainFacts com = FactsOf(kCorpus[0]);
    // Status values are kept in the order the answer lists them.
    EXPECT_EQ(com.status,
              (std::vector<std::string>{"clientDeleteProhibited", "clientTransferProhibited"}));
    DomainFacts uk = FactsOf({"uk.txt", "teashop-sample.co.uk", "", "", "", u8"", ""});
    // A free-text status is kept as one whole phrase, spaces and final period included, not cut at
    // its first word.
    EXPECT_EQ(uk.status, std::vector<std::string>{"Registered until expiry date."});
}

} // namespace
} // namespace norvex

namespace norvex {
namespace {

// Answers with tens of thousands of name servers (all under the size caps) are read in
// one scan: at most 100 kept, the first ones, each once.
TEST(WhoisCorpus, HugeNameServerListsReadLinearlyAndCapped) {
    // The WHOIS text uses CRLF line ends. Its expiry line comes before the name-server lines.
    std::string whois = "Domain Name: many-sample.com\r\nRegistry Expiry Date: 2030-01-02\r\n";
    std::string rdap = R"({"objectClassName":"domain","ldhName":"many-sample.com","nameservers":[)";
    // i % 30000 repeats hosts ns0 to ns9999 after the first 30000, so the list has duplicates as
    // well as sheer length.
    for (int i = 0; i < 40000; ++i) {
        std::string host = "ns" + std::to_string(i % 30000) + ".dns-sample.net";
        whois += "Name Server: " + host + "\r\n";
        // A comma goes before each element except the first, which keeps the JSON array valid.
        rdap += (i ? "," : "") + std::string(R"({"objectClassName":"nameserver","ldhName":")") +
                host + "\"}";
    }
    rdap += "]}";
    DomainFacts w = ExtractWhoisFacts(whois, "many-sample.com");
    // Only the first kMaxListed distinct servers are kept, in answer order: front ns0 and back
    // ns99.
    ASSERT_EQ(w.nameServers.size(), kMaxListed);
    EXPECT_EQ(w.nameServers.front(), "ns0.dns-sample.net");
    EXPECT_EQ(w.nameServers.back(), "ns99.dns-sample.net");
    // Capping the name-server list does not disturb the other facts of the same answer.
    EXPECT_EQ(w.expires->Iso(), "2030-01-02");
    // The RDAP reader keeps the same cap and order as the WHOIS reader for the same hosts.
    auto r = ParseRdapDomain(rdap, "many-sample.com");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->facts.nameServers.size(), kMaxListed);
    EXPECT_EQ(r->facts.nameServers.back(), "ns99.dns-sample.net");
}

} // namespace
} // namespace norvex
