#!/usr/bin/python3
"""Expected bytes of the completed key-information files and the bookmark files.

Written from the file layouts alone (codec cp936, hashlib md5), independently of the program:
run it in this folder to make the golden files again. The tests build the same inputs: every
hashed file NAME holds the UTF-8 bytes of "content of " + NAME, the frame's part is
frame_text.ini, and the time is 2024-03-05 09:07:03.
"""
import hashlib

CRLF = "\r\n"
TIME = "2024年03月05日 09时07分03秒"
BID = "招标-2024-001"
VERSION = "3"


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def content(name: str) -> bytes:
    return ("content of " + name).encode("utf-8")


def s(i: int) -> str:
    return (".z0" if i < 10 else ".z") + str(i)


def t(i: int) -> str:
    return s(i).replace("z", "")


def bid_hash(backup: bool) -> str:
    return md5((BID + ("10" if backup else "20")).encode("cp936"))


FRAME = CRLF.join([
    "{", '"证书CN项":', '"福州测试有限公司",', '"KEY介质号":', '"KM-01",', '"客户端随机号":', '"8877665544",',
    '"加密时间":', '"2024年03月05日 09时06分00秒",', '"remark":', '"v1.0_27",', '"bidforId":', '"' + BID + '"', "}",
]) + CRLF

BACKUP_HASH = md5(b"backup package")


def completed(files_member: str) -> bytes:
    assert FRAME.endswith("}" + CRLF)
    text = FRAME[:-3] + files_member + ',"encryptedTime":"' + TIME + '"}}' + CRLF
    return text.encode("cp936")


KEYINFO = '"keyinfo":{"filename":"keyinfo.Encrypt","originalFilename":"keyinfo.txt"},'


def offer(exists: bool) -> str:
    return '"offerInfo":{"filename":"offer.Encrypt","originalFilename":"offer.txt"},' if exists else '"offerInfo":{},'


def classic(n: int, with_offer: bool) -> bytes:
    bid = md5(content("加密.标书文件"))
    m = ',"files":{"bidForIdHash":"' + bid_hash(False) + '","tenderVersion":"' + VERSION + '","originalBidfileHash":"'
    m += BACKUP_HASH + '",' + offer(with_offer) + KEYINFO
    m += '"bidfile":{"volumes":[{"filename":"加密.标书文件","originalFilename":"bid.zip","hash":"' + bid + '"}'
    for i in range(1, n):
        m += ',{"filename":"加密.标书文件' + t(i) + '","originalFilename":"bid' + s(i) + '","hash":"'
        m += md5(content("加密.标书文件" + t(i))) + '"}'
    m += '],"hash":"' + bid + '","originalBidfileHash":"' + BACKUP_HASH + '","originalFilename":"bid.zip"}'
    return completed(m)


def classic_backup(n: int, with_offer: bool) -> bytes:
    m = ',"files":{"bidForIdHash":"' + bid_hash(True) + '","tenderVersion":"' + VERSION + '",'
    m += offer(with_offer) + KEYINFO
    m += '"bidfile":{"volumes":[{"filename":"bid.zip","originalFilename":"bid.zip","hash":"' + md5(content("bid.zip")) + '"}'
    for i in range(1, n):
        name = "bid" + s(i)
        m += ',{"filename":"' + name + '","originalFilename":"' + name + '","hash":"' + md5(content(name)) + '"}'
    m += '],"originalFilename":"bid.zip"}'
    return completed(m)


# Hosted groups: key, title, volume count, original files (fileId, type, file name, group id, group name).
GROUPS = [
    ("R100", "商务文件", 3, [("R101", "0", "商务响应.pdf", "R100", "商务文件"),
                          ("R102", "0", "资格证明.pdf", "R100", "商务文件")]),
    ("R200", "技术文件", 1, [("R200", "0", "技术方案.pdf", "R200", "技术文件")]),
    ("attachment", "附件上传", 1, [("A1", "1", "营业执照.jpg", "attachment", "附件上传")]),
    ("bidOpen", "电子报价", 1, [("P1", "2", "price_tbylb.pdf", "K1", "开标一览表")]),
]


def original_files(files) -> str:
    out = '"originalFiles":['
    for k, (fid, typ, name, gid, gname) in enumerate(files):
        out += ("," if k else "") + '{"fileId":"' + fid + '","fileType":"' + typ + '","filename":"' + name
        out += '","groupId":"' + gid + '","groupName":"' + gname + '","hash":"' + md5(content(name)) + '"}'
    return out + "],"


def group(backup: bool, key, title, n, files) -> str:
    out = '{"bidFile": {"originalFilename": "' + key + '.zip","volumes": ['
    first = key + (".zip" if backup else ".加密.标书文件")
    out += '{"filename": "' + first + '","originalFilename": "' + key + '.zip","hash":"' + md5(content(first)) + '"}'
    for i in range(1, n):
        name = key + s(i) if backup else key + ".加密.标书文件" + t(i)
        out += ',{"filename": "' + name + '","originalFilename": "' + key + s(i) + '","hash":"' + md5(content(name)) + '"}'
    out += ']},' + original_files(files) + '"requestId": "' + key + '","titile": "' + title + '"}'
    return out


INFO = (',"offerInfo":{}'
        ',"priceInfo":{"filename":"price.Encrypt","originalFilename":"price.txt"}'
        ',"bookmarkInfo":{"filename":"bookmark.Encrypt","originalFilename":"bookmark.ini"}'
        ',"keyinfo":{"filename":"keyinfo.Encrypt","originalFilename":"keyinfo.txt"}')


def members(backup: bool) -> str:
    return '"saasFile":[' + ",".join(group(backup, *g) for g in GROUPS) + "]" + INFO


def hosted() -> bytes:
    return completed(',"files":{"bidForIdHash":"' + bid_hash(False) + '","tenderVersion":"' + VERSION +
                     '","originalBidfileHash":"' + BACKUP_HASH + '",' + members(False))


def hosted_backup() -> bytes:
    return completed(',"files":{"bidForIdHash":"' + bid_hash(True) + '",' + members(True))


MAC, CPUID = "52_54_00_AA_BB_CC", "BFEBFBFF000906EA"


def bookmark(lines) -> bytes:
    out = ['{"bidforId":"' + BID + '","bookmark":[']
    out += [line + "," for line in lines]
    if lines:
        out[-1] = out[-1][:-1]
    out.append('],"mac":"' + MAC + '","cupid":"' + CPUID + '"}')
    return (CRLF.join(out) + CRLF).encode("cp936")


def classic_bookmark() -> bytes:
    # Outline: 商务部分 (商务响应.pdf) > 1001, 1002; 技术部分 (技术方案.pdf) > 2001; 偏离表 98 > the
    # deviation tables 9800 > 980000 and 9801 (left out).
    return bookmark([
        '{"requestId":"1001","file":"商务响应.pdf","content":"1*3*5*6*"}',
        '{"requestId":"1002","file":"商务响应.pdf","content":"7*7*"}',
        '{"requestId":"2001","file":"技术方案.pdf","content":"2*4*"}',
    ])


def saas_bookmark() -> bytes:
    # Review tree: STEP1 > S1, S2; 电子报价 > 开标一览表 > its PDF (left out); STEP2 > S3.
    return bookmark([
        '{"requestId":"S1","stepId":"STEP1","fileId":"R101","file":"商务响应.pdf","content":"1*2*"}',
        '{"requestId":"S2","stepId":"STEP1","fileId":"R200","file":"技术方案.pdf","content":""}',
        '{"requestId":"S3","stepId":"STEP2","fileId":"R300","file":"其他.pdf","content":"9*9*"}',
    ])


if __name__ == "__main__":
    golden = {
        "frame_text.ini": FRAME.encode("cp936"),
        "keyinfo_classic_12.ini": classic(12, True),
        "keyinfo_classic_1.ini": classic(1, False),
        "keyinfo_backup_12.ini": classic_backup(12, True),
        "keyinfo_saas.ini": hosted(),
        "keyinfo_saas_backup.ini": hosted_backup(),
        "bookmark_classic.bookmark": classic_bookmark(),
        "bookmark_empty.bookmark": bookmark([]),
        "bookmark_saas.bookmark": saas_bookmark(),
    }
    for name, data in golden.items():
        with open(name, "wb") as f:
            f.write(data)
