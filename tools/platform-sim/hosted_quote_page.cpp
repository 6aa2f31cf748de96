/*
 * Serves the hosted quotation pages. hostedQuotationPage recognises a summary or itemised path and
 * takes the package from the segment after it. It then fills the page template with a title, the
 * package's JSON and a summary flag. The page's script posts the entered total to the client's
 * local server, on the port given in its query. It posts first as "price" or "subprice" data, then
 * the "pdf" tables, but only when the first reply's code is "1".
 */
#include "hosted_quote_page.h"

#include <nlohmann/json.hpp>

#include "packages.h"

namespace sim {

namespace {

constexpr std::string_view kSummaryPath = "/bidclient/v3/bidOpen/";
constexpr std::string_view kItemisedPath = "/bidclient/v3/qryQuote/";

// hostedQuotationPage fills the placeholders @TITLE@, @PACKAGE@ and @SUMMARY@. The total must be
// digits with at most two decimals, so "1200.5" passes and "1,200" does not. Each posted value is
// the UTF-8 JSON in Base64, then URL-encoded.
const char* kPage = R"PAGE(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>@TITLE@</title>
<style>
body{font-family:"WenQuanYi Zen Hei","AR PL SungtiL GB",sans-serif;font-size:14px;margin:16px}
h2{text-align:center}
label{display:block;margin:8px 0}
#msg{margin:8px 0;min-height:18px}
</style></head>
<body>
<h2>@TITLE@</h2>
<label>采购编号：<span id="projectCode"></span>　包号：<span id="packageNum"></span></label>
<label>项目名称：<span id="projectName"></span></label>
<label>服务名称：政务云运维服务（一年）</label>
<label>投标总价（元）：<input id="total" value=""></label>
<div id="buttons"><button id="save" type="button" onclick="newSupplierQuotation.save()">保存</button></div>
<div id="msg"></div>
<script>
(function () {
  var summary = @SUMMARY@;
  var pkg = @PACKAGE@;
  document.getElementById('projectCode').textContent = pkg.projectCode;
  document.getElementById('packageNum').textContent = pkg.packageNum;
  document.getElementById('projectName').textContent = pkg.projectName;
  var port = new URLSearchParams(location.search).get('port');
  function enc(text) { return encodeURIComponent(btoa(unescape(encodeURIComponent(text)))); }
  function post(body) {
    return fetch('http://127.0.0.1:' + port + '/', {
      method: 'POST', headers: {'Content-Type': 'application/x-www-form-urlencoded'}, body: body
    }).then(function (r) { return r.json(); });
  }
  function row(total) {
    return {detailType: 'goods', name: '政务云运维服务', num: '1', price: total, total: total};
  }
  window.newSupplierQuotation = {
    hideButtons: function () { document.getElementById('buttons').style.display = 'none'; },
    save: function () {
      var total = document.getElementById('total').value;
      var msg = document.getElementById('msg');
      if (!/^[0-9]+(\.[0-9]{1,2})?$/.test(total)) { msg.textContent = '请填写投标总价'; return; }
      var columns = {goods: [{title: '服务名称', value: 'name'}, {title: '数量', value: 'num'},
                             {title: '总价（元）', value: 'total', money: 'true'}]};
      var data = summary
          ? [{tableColumnConfig: columns, supplierResponseData: [row(total)]}]
          : {offerSum: total, OfferBO: [row(total)]};
      var tables = {SupplierBidForBO: {
        Project: {pageNum: pkg.packageNum},
        Package: pkg,
        Delivery: {deliveryDate: '合同签订后30日内', deliveryAddress: '采购人指定地点'},
        offerSum: total, Title: JSON.stringify(columns), OfferBO: [row(total)]}};
      post('typeinfo=1&filename=' + (summary ? 'price' : 'subprice') + '&value_info=' + enc(JSON.stringify(data)))
        .then(function (r) {
          if (r.code !== '1') throw new Error('refused');
          return post('typeinfo=pdf&value_info=' + enc(JSON.stringify(tables)));
        })
        .then(function (r) { msg.textContent = r.code === '1' ? '保存成功' : '保存失败'; })
        .catch(function () { msg.textContent = '保存失败'; });
    }
  };
})();
</script>
</body></html>
)PAGE";

std::string replaced(std::string text, std::string_view key, std::string_view value) {
  // The search restarts from the beginning after each replacement, so every occurrence is
  // replaced, and value must not itself contain key.
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

}  // namespace

std::optional<std::string> hostedQuotationPage(std::string_view path) {
  // The summary path is tried first. For example, "/ebid/bidclient/v3/bidOpen/P1/SUP0001" gives
  // rest "P1/SUP0001" and package id "P1".
  size_t at = path.find(kSummaryPath);
  const bool summary = at != std::string_view::npos;
  if (!summary) at = path.find(kItemisedPath);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(at + (summary ? kSummaryPath : kItemisedPath).size());
  // With no further "/", the whole rest is the id; the supplier segment is never read.
  const SimPackage package = packageOf(rest.substr(0, rest.find('/')));
  nlohmann::ordered_json pkg;
  pkg["projectCode"] = package.projectCode();
  pkg["projectName"] = package.projectName;
  pkg["packageNum"] = package.packageNo;
  pkg["packageName"] = package.packageName();
  // Inside a <script> element "</" must not appear in the data.
  std::string data = replaced(pkg.dump(), "</", "<\\/");
  std::string page = replaced(kPage, "@TITLE@", summary ? "开标一览表" : "分项报价表");
  page = replaced(page, "@PACKAGE@", data);
  return replaced(page, "@SUMMARY@", summary ? "true" : "false");
}

}  // namespace sim
