// What the tests of the system classes share: a fixture base that registers the classes the
// system classes are made of, once per suite.
#pragma once

#include <QXTypes/qx_systemclasses.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

class SystemClassesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    ASSERT_TRUE(QX_InitialiseSystemClasses());
  }
};
