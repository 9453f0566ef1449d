// The image I/O objects of the kernel plug-in made while it loads: the process profile (the
// process's times at load) and the process-wide records the image modules keep (the image
// database glue's cached proxy and last file name, and the empty dictionaries and lists of the
// ticket glue, the placed-image producer, the display-image manager and the file-type
// detection). Each owner reads and changes its record; nothing here locks.
#pragma once

#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>

#include <sys/types.h>

class IOB_TProfile {
 public:
  IOB_TProfile();
  virtual ~IOB_TProfile();
  IOB_TProfile(const IOB_TProfile&) = delete;
  IOB_TProfile& operator=(const IOB_TProfile&) = delete;

  pid_t Process() const { return m_process; }
  // Kernel-mode and user-mode time at construction, in 100-nanosecond units.
  QX_TUInt64 KernelTime() const { return m_kernel; }
  QX_TUInt64 UserTime() const { return m_user; }

 private:
  pid_t m_process;
  QX_TUInt64 m_kernel = 0;
  QX_TUInt64 m_user = 0;
};

// The process profile (null when it could not be made); deleted at process exit.
IOB_TProfile* IOB_ProcessProfile();

struct IOB_TImageDBCache {
  IOB_TImageProxy proxy;
  QX_TUInt16 field16 = 0;
  QX_TUInt32 field32 = 0;
  QX_TUInt8 field8 = 1;
  QX_TUInt8 flag = 0;
  QX_TURL url;
};

struct IOB_TStaticObjects {
  IOB_TImageDBCache imageDB;
  QX_TString imageDBLastFile;
  QX_TDict ticketGlue;
  QX_TDict previewGlue;
  QX_TDict placedImageProducer;
  QX_TDict displayImageManager;
  QX_TList ftdMagic;
};

// The records, made once while the plug-in loads.
IOB_TStaticObjects& IOB_Statics();
