#pragma once
/*
 * The C interface of libFolioset.so: four report functions that read bid data from JSON
 * files and write one PDF table to a given path, and their 8-bit twins.
 *
 * Loading: the client opens the library with dlopen for each request, looks the function up
 * by name with dlsym, calls it, frees the result and closes the library again.
 *
 * Wide functions: every argument is a NUL-terminated UTF-16 text (a null pointer stands for
 * the empty text); the caller keeps ownership of its arguments. The result is a NUL-terminated
 * UTF-16 text that the library allocates: empty when the PDF was written, otherwise the reason
 * (the input path followed by "文件没找到！", "二维码加载失败！", or "Error:" and a message).
 * The caller releases it with Folioset_FreeString BEFORE it closes the library. A null result
 * only means the library could not allocate its answer.
 *
 * _PChar twins: the same arguments as NUL-terminated CP936 texts; the result is a CP936 text
 * owned by the library that stays readable until the calling thread's next call into the
 * library (each thread has its own) while the library stays loaded.
 *
 * Paths are file-system paths (UTF-8 on Linux) once converted; input files are CP936 JSON.
 * The PDF is written under a temporary name and renamed into place: only over a regular file
 * or at a free name (a link is followed to the regular file it leads to). Anything else standing
 * there (a folder, pipe, device, socket, a link to one of those or to nothing), and an output
 * path no file name can spell (a lone surrogate; bytes that are not CP936 in a twin), gives
 * "Error:" and is left as it was.
 * One call runs at a time: concurrent callers wait for each other.
 */
#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define FOLIOSET_EXPORT __attribute__((visibility("default")))
#else
#define FOLIOSET_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's file name beside the program. */
#define FOLIOSET_LIBRARY_NAME "libFolioset.so"

/* Bid summary table ("price_tbylb.pdf").
 * layoutSwitch "2": one row per price item; anything else: the one-row summary. */
FOLIOSET_EXPORT char16_t* gettbylbPdfbyfile(const char16_t* bidDataFile, const char16_t* outputPdf,
                                            const char16_t* unused, const char16_t* layoutSwitch,
                                            const char16_t* bidderName, const char16_t* title,
                                            const char16_t* qrFolder, const char16_t* dateText,
                                            const char16_t* signatureLabel);

/* Quotation tables ("price_fxbjb.pdf"), columns from the column-definition file.
 * tableType "01" adds the totals block; purchaserMode "1" selects the bid wording. */
FOLIOSET_EXPORT char16_t* getalltypefxbjbPdf(const char16_t* bidDataFile, const char16_t* outputPdf,
                                             const char16_t* columnDefinitionFile,
                                             const char16_t* tableType, const char16_t* bidderName,
                                             const char16_t* qrFolder, const char16_t* dateText,
                                             const char16_t* signatureLabel,
                                             const char16_t* purchaserMode);

/* Hosted bid-opening summary or itemised quotation; columns from "SupplierBidForBO.Title". */
FOLIOSET_EXPORT char16_t* getalltypefxbjbPdfsaas(const char16_t* bidDataFile,
                                                 const char16_t* outputPdf,
                                                 const char16_t* tableType, const char16_t* title,
                                                 const char16_t* bidderName, const char16_t* unused,
                                                 const char16_t* dateText,
                                                 const char16_t* signatureLabel);

/* Technical or service deviation table. */
FOLIOSET_EXPORT char16_t* getDeviationPdf(const char16_t* deviationDataFile,
                                          const char16_t* outputPdf, const char16_t* title,
                                          const char16_t* bidderName, const char16_t* unused,
                                          const char16_t* dateText, const char16_t* signatureLabel);

/* Releases a result of the wide functions; null is ignored. */
FOLIOSET_EXPORT void Folioset_FreeString(char16_t* text);

/* 8-bit twins (CP936). */
FOLIOSET_EXPORT const char* gettbylbPdfbyfile_PChar(const char* bidDataFile, const char* outputPdf,
                                                    const char* unused, const char* layoutSwitch,
                                                    const char* bidderName, const char* title,
                                                    const char* qrFolder, const char* dateText,
                                                    const char* signatureLabel);
FOLIOSET_EXPORT const char* getalltypefxbjbPdf_PChar(const char* bidDataFile, const char* outputPdf,
                                                     const char* columnDefinitionFile,
                                                     const char* tableType, const char* bidderName,
                                                     const char* qrFolder, const char* dateText,
                                                     const char* signatureLabel,
                                                     const char* purchaserMode);
FOLIOSET_EXPORT const char* getalltypefxbjbPdfsaas_PChar(
    const char* bidDataFile, const char* outputPdf, const char* tableType, const char* title,
    const char* bidderName, const char* unused, const char* dateText, const char* signatureLabel);
FOLIOSET_EXPORT const char* getDeviationPdf_PChar(const char* deviationDataFile,
                                                  const char* outputPdf, const char* title,
                                                  const char* bidderName, const char* unused,
                                                  const char* dateText, const char* signatureLabel);

/* Pointer types for dlsym. */
typedef char16_t* (*Folioset_Wide9Fn)(const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*, const char16_t*);
typedef char16_t* (*Folioset_Wide8Fn)(const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*);
typedef char16_t* (*Folioset_Wide7Fn)(const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*, const char16_t*, const char16_t*,
                                      const char16_t*);
typedef void (*Folioset_FreeStringFn)(char16_t*);
typedef const char* (*Folioset_Ansi9Fn)(const char*, const char*, const char*, const char*,
                                        const char*, const char*, const char*, const char*,
                                        const char*);
typedef const char* (*Folioset_Ansi8Fn)(const char*, const char*, const char*, const char*,
                                        const char*, const char*, const char*, const char*);
typedef const char* (*Folioset_Ansi7Fn)(const char*, const char*, const char*, const char*,
                                        const char*, const char*, const char*);

#ifdef __cplusplus
}
#endif
