/*
 * Serves the classic quotation form. quotationPage takes the package id from the path and builds a
 * JSON object of that package's identity plus a fixed item list. It splices that object and the
 * column definitions into the page script by text replacement, then puts the HTML head in front.
 * In the browser, build() draws one row per item, each edit recalculates the totals and schedules
 * a draft save, and loading the page asks for a saved draft. Drafts travel to the client's local
 * server as Base64 of the UTF-8 JSON in a form POST and come back through a GET. Every package is
 * offered the same eight items; only the identity fields differ.
 */
#include "quote_page.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "packages.h"

namespace sim {

namespace {

// Found with rfind, so the last occurrence in the path wins and any context prefix is allowed.
constexpr std::string_view kQuotePath = "/quote/qryQuote/";

// All four are text, num included: the page copies them into each saved row as they are and
// multiplies num by the entered price in the browser.
struct Item {
  const char* name;
  const char* spec;
  const char* unit;
  const char* num;
};

// What the purchaser asks for; the supplier prices it.
const std::vector<Item>& items() {
  // Row order on the page, and the "no" numbering 1 to 8 in the saved offer.
  static const std::vector<Item> list = {
      {"机架式服务器",
       "2颗至强银牌处理器（每颗16核，主频不低于2.4GHz），256GB "
       "DDR4内存，4块1.92TB企业级固态硬盘，双万兆网口，冗余电源，三年原厂质保",
       "台", "4"},
      {"核心交换机",
       "交换容量不低于19.2Tbps，包转发率不低于2880Mpps，48个万兆光口及6个100G光口，双主控双电源，支持虚拟化堆叠", "台",
       "2"},
      {"下一代防火墙",
       "网络层吞吐量不低于20Gbps，并发连接数不低于400万，含入侵防御、病毒防护、应用识别特征库三年升级服务", "台", "2"},
      {"存储阵列",
       "双控制器架构，缓存不低于128GB，配置24块3.84TB固态硬盘，支持FC与iSCSI主机接口，支持快照、远程复制与精简配置",
       "套", "1"},
      {"不间断电源", "模块化UPS，额定容量120kVA，N+1冗余，配置满载后备时间不低于30分钟的蓄电池组及电池柜，含安装调试",
       "套", "1"},
      {"精密空调", "制冷量不低于40kW，下送风方式，变频压缩机，支持远程监控与来电自启动，含室外机、管路及安装调试", "台",
       "2"},
      {"机柜", "42U标准服务器机柜，宽600mm深1200mm，前后网孔门，含智能PDU两条、理线器及盲板，承重不低于1000kg", "台",
       "12"},
      {"动环监控系统",
       "对配电、UPS、空调、温湿度、漏水、烟感及门禁进行集中监控，支持短信与邮件告警，含软件平台及三年维保", "套", "1"},
  };
  return list;
}

// The itemised table's columns (detailType "goods"), as the client hands them to the tables.
const char* kColumns = R"({"goods":[)"
                       R"({"width":"30","title":"序号","value":"no"},)"
                       R"({"width":"60","title":"货物名称","value":"name"},)"
                       R"({"width":"120","title":"技术参数","value":"spec"},)"
                       R"({"width":"25","title":"单位","value":"unit"},)"
                       R"({"width":"30","title":"数量","value":"num"},)"
                       R"({"width":"45","title":"品牌","value":"brand"},)"
                       R"({"width":"55","title":"规格型号","value":"model"},)"
                       R"({"width":"60","title":"单价（元）","value":"price","money":"true"},)"
                       R"({"width":"70","title":"总价（元）","value":"total","money":"true"}]})";

// The script looks up projectCode, pageNum, projectName, items, deliveryDate, deliveryAddress,
// offerSum, msg, buttons, btnDraft and btnCheck by id, so renaming any of them here breaks the
// page. The text ends inside an open <script> element, which kPageScript closes.
const char* kPageHead = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>分项报价表</title>
<style>
body{font-family:"WenQuanYi Zen Hei","AR PL SungtiL GB",sans-serif;font-size:13px;margin:12px;color:#222}
h2{text-align:center;margin:4px 0 10px}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #999;padding:3px;vertical-align:middle}
th{background:#eef3f8}
td.spec{font-size:12px;width:32%}
input{width:95%;box-sizing:border-box}
.num{text-align:right}
#msg{margin:8px 0;min-height:18px}
#msg.bad{color:#b00}
#msg.good{color:#070}
.qbtn{margin-right:8px;padding:4px 14px}
.info td{border:none;padding:2px 4px}
</style></head><body>
<h2>分项报价表</h2>
<table class="info"><tr><td>采购编号：<span id="projectCode"></span></td><td>包号：<span id="pageNum"></span></td></tr>
<tr><td colspan="2">项目名称：<span id="projectName"></span></td></tr></table>
<table id="items"><thead><tr><th>序号</th><th>货物名称</th><th>技术参数</th><th>单位</th><th>数量</th>
<th>品牌</th><th>规格型号</th><th>单价（元）</th><th>总价（元）</th></tr></thead><tbody></tbody></table>
<table class="info" style="margin-top:8px">
<tr><td style="width:110px">交货或服务期：</td><td><input id="deliveryDate" placeholder="例如：合同签订后30日内"></td></tr>
<tr><td>交货或服务地点：</td><td><input id="deliveryAddress" placeholder="采购人指定地点"></td></tr>
<tr><td>总价合计（元）：</td><td><b id="offerSum">0.00</b></td></tr></table>
<div id="msg"></div>
<div id="buttons"><button class="qbtn" id="btnDraft" type="button">暂存</button>
<button class="qbtn" id="btnCheck" type="button">检查报价</button></div>
<script>
)";

const char* kPageScript = R"(
var port = (function () { var m = /[?&]port=(\d+)/.exec(location.search); return m ? m[1] : '30000'; })();
var result = '';
var head = '';
var newSupplierQuotation = (function () {
  var pkg = __PACKAGE__;
  var columns = __COLUMNS__;
  var draftTimer = null;
  function el(id) { return document.getElementById(id); }
  function money(v) { return (Math.round(v * 100) / 100).toFixed(2); }
  function isAmount(text) { return /^\d+(\.\d{1,2})?$/.test(text) && Number(text) > 0; }
  function show(text, good) { var m = el('msg'); m.textContent = text; m.className = good ? 'good' : 'bad'; }
  function field(i, name) { return el(name + i).value.trim(); }
  function collect() {
    var offer = [], sum = 0;
    pkg.items.forEach(function (it, i) {
      var price = field(i, 'price'), total = '';
      if (isAmount(price)) { total = money(Number(price) * Number(it.num)); sum += Number(total); price = money(Number(price)); }
      offer.push({detailType: 'goods', no: String(i + 1), name: it.name, spec: it.spec, unit: it.unit, num: it.num,
                  brand: field(i, 'brand'), model: field(i, 'model'), price: price, total: total, weight: 100});
    });
    return {SupplierBidForBO: {
      Project: {projectCode: pkg.projectCode, projectName: pkg.projectName, pageNum: pkg.pageNum},
      Package: {packageName: pkg.packageName, priceMode: '0', priceModeName: '总价（元）', priceRate: ''},
      Delivery: {deliveryDate: el('deliveryDate').value.trim(), deliveryAddress: el('deliveryAddress').value.trim()},
      OfferBO: offer, OfferBOLength: String(offer.length), offerSum: money(sum),
      Price: [{methodName: '总价', offerPrice: money(sum), methodDesc: '元'}]}};
  }
  function missing(bid) {
    for (var i = 0; i < bid.OfferBO.length; i++) {
      var row = bid.OfferBO[i];
      if (!row.brand) return '第' + (i + 1) + '项品牌未填写';
      if (!row.model) return '第' + (i + 1) + '项规格型号未填写';
      if (!row.total) return '第' + (i + 1) + '项单价未填写或不是有效金额';
    }
    if (!bid.Delivery.deliveryDate) return '交货或服务期未填写';
    if (!bid.Delivery.deliveryAddress) return '交货或服务地点未填写';
    return '';
  }
  function recalc() {
    var bid = collect().SupplierBidForBO;
    bid.OfferBO.forEach(function (row, i) { el('total' + i).textContent = row.total; });
    el('offerSum').textContent = bid.offerSum;
  }
  function fill(data) {
    if (typeof data === 'string') data = JSON.parse(data);
    var bid = data && data.SupplierBidForBO;
    if (!bid) return false;
    (bid.OfferBO || []).forEach(function (row, i) {
      if (!el('price' + i)) return;
      el('brand' + i).value = row.brand || '';
      el('model' + i).value = row.model || '';
      el('price' + i).value = row.price || '';
    });
    if (bid.Delivery) {
      el('deliveryDate').value = bid.Delivery.deliveryDate || '';
      el('deliveryAddress').value = bid.Delivery.deliveryAddress || '';
    }
    recalc();
    return true;
  }
  function localServer() { return 'http://127.0.0.1:' + port + '/'; }
  function base64(text) { return btoa(unescape(encodeURIComponent(text))); }
  function saveDraft(quiet) {
    var x = new XMLHttpRequest();
    x.open('POST', localServer());
    x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    x.onload = function () {
      var ok = false;
      try { ok = JSON.parse(x.responseText).code === '1'; } catch (e) {}
      if (!quiet || !ok) show(ok ? '已暂存' : '暂存失败：项目已加密或处于盖章环节', ok);
    };
    x.onerror = function () { show('暂存失败：无法连接投标客户端', false); };
    x.send('typeinfo=1&filename=tempprice&value_info=' + encodeURIComponent(base64(JSON.stringify(collect()))));
  }
  function loadDraft() {
    var x = new XMLHttpRequest();
    x.open('GET', localServer() + '?typeinfo=2&filename=tempprice');
    x.onload = function () {
      if (x.status === 200 && x.responseText.trim()) { try { fill(x.responseText); } catch (e) {} }
    };
    x.send();
  }
  function edited() {
    recalc();
    clearTimeout(draftTimer);
    draftTimer = setTimeout(function () { saveDraft(true); }, 500);
  }
  function build() {
    el('projectCode').textContent = pkg.projectCode;
    el('projectName').textContent = pkg.projectName;
    el('pageNum').textContent = pkg.pageNum;
    var body = el('items').tBodies[0];
    pkg.items.forEach(function (it, i) {
      var tr = document.createElement('tr');
      function cell(text, cls) { var td = document.createElement('td'); td.textContent = text; if (cls) td.className = cls; tr.appendChild(td); return td; }
      function input(name, cls) { var td = cell('', cls); var inp = document.createElement('input'); inp.id = name + i; inp.addEventListener('input', edited); td.appendChild(inp); }
      cell(String(i + 1)); cell(it.name); cell(it.spec, 'spec'); cell(it.unit); cell(it.num, 'num');
      input('brand'); input('model'); input('price', 'num');
      cell('', 'num').id = 'total' + i;
      body.appendChild(tr);
    });
    ['deliveryDate', 'deliveryAddress'].forEach(function (id) { el(id).addEventListener('input', edited); });
    el('btnDraft').addEventListener('click', function () { saveDraft(false); });
    el('btnCheck').addEventListener('click', function () {
      var why = missing(collect().SupplierBidForBO);
      show(why ? '报价未完成：' + why : '报价已填写完整，请点击客户端的“报价保存”', !why);
    });
    loadDraft();
  }
  build();
  return {
    borrowJson: function () {
      var data = collect();
      var why = missing(data.SupplierBidForBO);
      if (why) { result = ''; head = ''; show('报价未完成：' + why, false); return; }
      result = JSON.stringify(data);
      head = JSON.stringify(columns);
      show('报价已交给客户端保存', true);
    },
    setborrowJson: function (data) { fill(data); },
    hideButtons: function () {
      el('buttons').style.display = 'none';
      document.querySelectorAll('input').forEach(function (inp) { inp.readOnly = true; });
    }
  };
})();
</script></body></html>
)";

// Searching resumes after the inserted text, so the replacement is never rescanned.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> quotationPage(std::string_view path) {
  const size_t at = path.rfind(kQuotePath);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + kQuotePath.size());
  const size_t slash = rest.find('/');
  // Needs exactly two non-empty segments after the prefix: ".../quote/qryQuote/P1/S1" passes,
  // while "P1", "/S1" and "P1/S1/x" fail. The second segment is only checked for being present.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size() ||
      rest.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  const std::string packageId(rest.substr(0, slash));

  // packageOf never fails, so an unknown id still gets a page named after the id.
  const SimPackage package = packageOf(packageId);
  nlohmann::ordered_json pkg;
  pkg["packageId"] = packageId;
  pkg["projectCode"] = package.projectCode();
  pkg["projectName"] = package.projectName;
  pkg["pageNum"] = package.packageNo;
  pkg["packageName"] = package.packageName();
  pkg["items"] = nlohmann::ordered_json::array();
  for (const Item& it : items())
    pkg["items"].push_back({{"name", it.name}, {"spec", it.spec}, {"unit", it.unit}, {"num", it.num}});

  std::string script = kPageScript;
  // Inside a <script> element "</" must not appear in the data.
  std::string data = pkg.dump();
  // A project name holding "</script>" would otherwise close the script element early; "<\/" reads
  // the same inside a JavaScript string. Only the package data needs this, because kColumns is
  // fixed text.
  replaceAll(data, "</", "<\\/");
  replaceAll(script, "__PACKAGE__", data);
  // kColumns goes in as a JavaScript object and comes back to the client as `head` from
  // borrowJson. Its "value" keys must name the fields collect() writes into each OfferBO row.
  replaceAll(script, "__COLUMNS__", kColumns);
  return std::string(kPageHead) + script;
}

}  // namespace sim
